#include "filters/filter_pass.h"

#include "platform/files.h"
#include "plugin/settings.h"

namespace vmrn {

// The temporary file is made only when the first output must go to disk,
// so a pass that gives up within its first block of output (a filter that
// stops at the end of the header) never makes one.
std::FILE* FilterPass::MakeCopy(void* context) {
  FilterPass& pass = *static_cast<FilterPass*>(context);
  if (!MakeTempFile(pass.path_, pass.prefix_, pass.temp_, sizeof pass.temp_)) {
    pass.noCopy_ = true;
    return nullptr;
  }
  std::FILE* f = std::fopen(pass.temp_, "wb");
  if (f == nullptr) pass.noCopy_ = true;
  return f;
}

PassResult FilterPass::Run(const char* path, const char* prefix,
                           LineHandler& handler, std::size_t blockSize) {
  FilterPass pass(blockSize);
  pass.path_ = path;
  pass.prefix_ = prefix;
  if (!pass.in_.Open(path)) return PassResult::kNotRun;
  pass.out_.OpenLater(MakeCopy, &pass);
  PassResult result = pass.Pump(path, handler);
  if (pass.temp_[0] != '\0' && result != PassResult::kReplaced) RemoveFile(pass.temp_);
  // A copy that could not be made at all: the pass did not run.
  if (pass.noCopy_) return PassResult::kNotRun;
  return result;
}

PassResult FilterPass::Pump(const char* path, LineHandler& handler) {
  bool atEnd = false;
  while (!stopped_) {
    std::size_t n = in_.ReadLine(line_, sizeof line_);
    if (n == 0) {
      atEnd = true;
      break;
    }
    if (IsOverLong(line_, n)) {
      bool copy = handler.OnOverLongLine(*this) == OverLong::kCopy;
      if (copy) out_.Write(line_, n);
      in_.PassRestOfLine(copy ? &out_ : nullptr);
      continue;
    }
    handler.OnLine(*this, line_, n);
  }
  if (atEnd) handler.OnEnd(*this);

  if (!changed_) {
    in_.Close();
    out_.Abandon();
    return PassResult::kUnchanged;
  }
  // Stopped early with a change made: the rest goes through unchanged.
  if (!atEnd) in_.CopyRest(out_);
  in_.Close();
  if (!out_.Finish()) return PassResult::kFailed;
  handler.BeforeReplace(temp_);
  return MoveFileOver(temp_, path) ? PassResult::kReplaced : PassResult::kFailed;
}

}  // namespace vmrn
