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

PassResult FilterPass::Run(MailFile& mail, const char* prefix,
                           LineHandler& handler, std::size_t blockSize) {
  FilterPass pass(blockSize);
  pass.path_ = mail.path();
  pass.prefix_ = prefix;
  if (!pass.in_.Open(mail.current())) return PassResult::kNotRun;
  pass.out_.OpenLater(MakeCopy, &pass);
  PassResult result = pass.Pump(mail, handler);
  if (pass.temp_[0] != '\0' && result != PassResult::kReplaced) RemoveFile(pass.temp_);
  if (pass.noCopy_) result = PassResult::kNotRun;  // no copy could be made
  if (result == PassResult::kFailed || pass.noCopy_) mail.Fail();
  return result;
}

PassResult FilterPass::Run(const char* path, const char* prefix,
                           LineHandler& handler, std::size_t blockSize) {
  MailFile mail(path);
  PassResult result = Run(mail, prefix, handler, blockSize);
  if (result == PassResult::kReplaced && !mail.Commit()) return PassResult::kFailed;
  return result;
}

PassResult FilterPass::Pump(MailFile& mail, LineHandler& handler) {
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
  if (!mail.Accept(temp_)) {
    temp_[0] = '\0';  // removed already
    return PassResult::kFailed;
  }
  temp_[0] = '\0';  // it is the mail's content now
  return PassResult::kReplaced;
}

}  // namespace vmrn
