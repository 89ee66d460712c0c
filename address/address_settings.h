// AddressSettings: what the address rewriting and the address books work
// with for one mail, made by the plug-in from its settings snapshot. The
// texts are the snapshot's and live as long as the mail's handling.
#pragma once

namespace vmrn {

struct AddressSettings {
  // TREE: a group line's name names the book entries under it.
  bool groupNames = false;
  // EXP: names made from the address itself: a name from the local part
  // (taro_yamada: Taro.Yamada), the domain-word variant in the host book,
  // and the directory asked again with the domain shortened.
  bool namesFromAddress = false;
  // NEROLAN: the directory's extra lines for the sender go below its field.
  bool senderExtraLines = false;
  // BOOK: senders that neither book holds are added to the plug-in's book.
  bool keepOwnBook = false;
  // LDAP, with the directory library there: names are asked of the
  // directory.
  bool useDirectory = false;
  // CONVERT: the domain alias table ("from,to" entries separated by blanks).
  const char* aliases = "";
  // The AL-Mail32 book (the host's file "address"): empty when none.
  const char* hostBookPath = "";
  // BOOKFILE: the plug-in's own book; empty when none.
  const char* ownBookPath = "";
};

}  // namespace vmrn
