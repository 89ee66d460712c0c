#include "filters/filter_pass.h"

#include "platform/files.h"
#include "plugin/settings.h"

namespace vmrn {

PassResult FilterPass::Run(const char* path, const char* prefix,
                           LineHandler& handler, std::size_t blockSize) {
  FilterPass pass(blockSize);
  // The mail first: a mail that cannot be read leaves no temporary file.
  if (!pass.in_.Open(path)) return PassResult::kNotRun;
  char temp[kPathSize];
  if (!MakeTempFile(path, prefix, temp, sizeof temp)) return PassResult::kNotRun;
  if (!pass.out_.Open(temp)) {
    RemoveFile(temp);
    return PassResult::kNotRun;
  }
  PassResult result = pass.Pump(path, temp, handler);
  if (result != PassResult::kReplaced) RemoveFile(temp);
  return result;
}

PassResult FilterPass::Pump(const char* path, const char* temp,
                            LineHandler& handler) {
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
  for (std::size_t n; !atEnd && (n = in_.ReadLine(line_, sizeof line_)) > 0;)
    out_.Write(line_, n);
  in_.Close();
  if (!out_.Finish()) return PassResult::kFailed;
  handler.BeforeReplace(temp);
  return MoveFileOver(temp, path) ? PassResult::kReplaced : PassResult::kFailed;
}

}  // namespace vmrn
