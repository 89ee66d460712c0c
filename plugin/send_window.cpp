// The send window's exports: the option items in its menus, their
// callback, and the summary header at sending. The header edits are in
// send/options.cpp; here is what talks to the host and to the system.
#include <windows.h>

#include <cstring>

#include "plugin/exports.h"
#include "plugin/host_api.h"
#include "send/options.h"
#include "text/header_text.h"

using namespace vmrn;

namespace {

constexpr int kItemsWithChecks = 302;  // in the given menu, checked
constexpr int kItemsAddOnly = 301;     // in its fourth submenu, add-only

}  // namespace

// The edits are made in a copy, which the host gets only whole: without
// memory for it the host's header stays exactly as it was.
extern "C" int VMRN_STDCALL OnOptionMenuItem(void* window, uint32_t flags) {
  const char* header = HostSendGetHeader(window);
  if (header == nullptr) return 0;  // nothing to edit
  if (HostText text = HeaderForOption(header, flags)) HostSendSetHeader(window, text.get());
  return 0;
}

extern "C" int VMRN_STDCALL APCSendInitMenu(void* window, HMENU menu,
                                            int kind) {
  if (kind != kItemsWithChecks && kind != kItemsAddOnly) return kind;
  const char* header = nullptr;
  uint32_t extra = 0;
  if (kind == kItemsWithChecks) {
    header = HostSendGetHeader(window);
  } else {
    menu = GetSubMenu(menu, 3);
    extra = kAddOnlyBit;
  }
  AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
  const MarkBits marks = header != nullptr ? HeaderMarks(header) : 0;
  BOOL last = FALSE;
  for (const OptionItem& item : OptionItems) {
    UINT check = (marks & item.flag) != 0 ? MF_CHECKED : 0;
    int command = HostRegistCallback(
        &OnOptionMenuItem, item.flag | extra);
    last = AppendMenuA(menu, MF_STRING | check, static_cast<UINT_PTR>(command),
                       item.label);
  }
  return last;
}

// 1 when the header went back with its summary line (or there is none to
// edit); 0 when the copy could not be made, and the host's header is as
// it was, without its summary.
extern "C" int VMRN_STDCALL APCSendPost(void* window, int) {
  const char* header = HostSendGetHeader(window);
  if (header == nullptr) return 1;
  HostText text = HeaderForSending(header);
  if (text == nullptr) return 0;
  HostSendSetHeader(window, text.get());
  return 1;
}
