#include "filters/priority.h"

#include <cstring>

#include "mail/face_table.h"
#include "mail/filter_pass.h"
#include "mail/marker.h"
#include "mail/marks.h"
#include "text/ascii.h"

namespace vmrn {

namespace {

// The header tests, in the order they are tried; the first field name that
// matches decides, whether or not its value does.
struct MarkTest {
  const char* field;
  const char* value;  // what the value means the mark by (ValueMeans)
  MarkBits mark;
};

const MarkTest kMarkTests[] = {
    {"Sensitivity:", "Private", kPrivate},
    {"Priority:", "urgent", kUrgent},
    {"Importance:", "High", kImportant},
};

class PriorityMarks : public LineHandler {
 public:
  MarkBits marks() const { return marks_; }

  void OnLine(FilterPass& pass, char* line, std::size_t n) override {
    if (line[0] == '\n') {
      // The end of the header: the only place anything is added.
      if (hasFace_ || marks_ == 0) {
        pass.Stop();
        return;
      }
      pass.Write(kFaceTable[marks_]);
      if (!markerSeen_) WriteNewMarker(pass, "Face");
      pass.Write(line, n);
      pass.MarkChanged();
      pass.Stop();  // the body goes through unchanged
      return;
    }
    for (const MarkTest& t : kMarkTests) {
      if (StartsNoCase(line, t.field)) {
        if (ValueMeans(line + std::strlen(t.field), t.value)) marks_ |= t.mark;
        pass.Write(line, n);
        return;
      }
    }
    if (IsMarkerLine(line)) {
      WriteExtendedMarker(pass, line, "Face");
      markerSeen_ = true;
      return;
    }
    if (StartsNoCase(line, "X-Face:")) hasFace_ = true;
    pass.Write(line, n);
  }

  // A header that never ends gets no picture, but an existing marker line
  // still gains its tag when there is a mark to show.
  void OnEnd(FilterPass& pass) override {
    if (!hasFace_ && marks_ != 0) pass.MarkChanged();
  }

 private:
  MarkBits marks_ = 0;
  bool hasFace_ = false;
  bool markerSeen_ = false;
};

}  // namespace

void MarkPriority(MailFile& mail) {
  PriorityMarks marks;
  PassResult result = FilterPass::Run(mail, "GRD", marks);
  // The status goes with the rest of the marks' work: not when the pass
  // did not run or could not finish.
  if (result == PassResult::kNotRun || result == PassResult::kFailed) return;
  if (marks.marks() != 0 &&
      !mail.EditStatus(StatusCodes[marks.marks()].text, kStatusCodeLength))
    mail.Fail();
}


}  // namespace vmrn
