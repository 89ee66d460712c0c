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

// Hands the header text and the added text behind it to the host, in a
// block of their length and 16 bytes more that lives for the call.
void HandOver(void* window, const char* header, const char* added,
              std::size_t addedLength) {
  std::size_t headerLength = std::strlen(header);
  HGLOBAL block = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT,
                              headerLength + addedLength + 16);
  if (block == nullptr) return;
  char* text = static_cast<char*>(block);
  std::memcpy(text, header, headerLength);
  std::memcpy(text + headerLength, added, addedLength);
  HostSendSetHeader(window, text);
  GlobalFree(block);
}

}  // namespace

extern "C" int VMRN_STDCALL OnOptionMenuItem(void* window, uint32_t flags) {
  char* header = HostSendGetHeader(window);
  if (header == nullptr) return 0;  // nothing to edit
  char added[kAddedSize];
  std::size_t n = EditHeaderForOption(header, flags, added, sizeof added);
  HandOver(window, header, added, n);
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

extern "C" int VMRN_STDCALL APCSendPost(void* window, int) {
  char* header = HostSendGetHeader(window);
  if (header == nullptr) return 1;
  char added[kAddedSize];
  std::size_t n = EditHeaderForSending(header, added, sizeof added);
  HandOver(window, header, added, n);
  return 1;
}
