#include "mail/filter_pass.h"

#include <cstdlib>
#include <utility>

#include "platform/files.h"

namespace vmrn {

// The scratch file is made only when the output outgrows memory.
std::FILE* FilterPass::MakeScratch(void* context) {
  FilterPass& pass = *static_cast<FilterPass*>(context);
  std::FILE* f = MakeScratchFile(pass.path_, pass.prefix_);
  if (f == nullptr) pass.noCopy_ = true;
  return f;
}

PassResult FilterPass::Run(MailFile& mail, const char* prefix,
                           LineHandler& handler, std::size_t blockSize) {
  if (!mail.opened() || mail.failed()) return PassResult::kNotRun;
  FilterPass pass(blockSize);
  pass.path_ = mail.path();
  pass.prefix_ = prefix;
  pass.in_.OpenPieces(mail.pieces(), mail.pieceCount());
  pass.out_.OpenMemory(mail.memoryLimit(), MakeScratch, &pass);
  PassResult result = pass.Pump(mail, handler);
  if (pass.noCopy_) result = PassResult::kNotRun;  // no copy could be made
  if (result == PassResult::kFailed || pass.noCopy_) mail.Fail();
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

  // A pass that could not read the whole mail has not done its work, even
  // where it changed nothing in what it read.
  if (!changed_ || in_.failed()) {
    const bool failed = in_.failed();
    in_.Close();
    out_.Abandon();
    return failed ? PassResult::kFailed : PassResult::kUnchanged;
  }
  // Stopped early with a change made: the rest goes through unchanged, as
  // the pieces it is where the output takes them.
  if (!atEnd) in_.CopyRest(out_);
  bool readAll = !in_.failed();
  in_.Close();
  WriterOutput output = out_.TakeOutput();
  // What cannot be used is freed, and a scratch file closed, with `output`.
  if (!output.ok || !readAll) return PassResult::kFailed;
  mail.Accept(std::move(output), prefix_);
  if (mail.failed()) return PassResult::kFailed;
  return PassResult::kReplaced;
}

}  // namespace vmrn
