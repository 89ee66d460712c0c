// One key written into section "VMRN" of an ini text: the text before, the
// key and its value (null removes it), and the text after, in which no
// other byte may differ. Run natively on the text edit, and under Wine
// through the settings file's writer, where the system's profile reader
// must then see the key changed and every other key as it was.
#pragma once

#include <string>
#include <vector>

namespace profile_edit_cases {

struct Case {
  const char* what;
  std::string before;
  const char* key;
  const char* value;  // null: the key is removed
  std::string after;
};

inline std::vector<Case> Cases() {
  // Both Shift-JIS forms of U+7E8A, and a character whose trail byte is "]".
  const std::string nec = "\xED\x40", ibm = "\xFA\x5C", dash = "\x81\x5D";
  const std::string al = "[AL-Mail]\r\nSign=" + nec + ibm + "\r\n; own comment\r\n\r\n";
  return {
      // ---- A value replaced, in each form of line end --------------------
      {"CR LF", "[VMRN]\r\nDELETE=1\r\nMARK=1\r\n", "DELETE", "0",
       "[VMRN]\r\nDELETE=0\r\nMARK=1\r\n"},
      {"LF", "[VMRN]\nDELETE=1\nMARK=1\n", "DELETE", "0", "[VMRN]\nDELETE=0\nMARK=1\n"},
      {"a lone CR ends a line too", "[VMRN]\rDELETE=1\rMARK=1\r", "DELETE", "0",
       "[VMRN]\rDELETE=0\rMARK=1\r"},
      {"no line end at the end", "[VMRN]\r\nMARK=1\r\nDELETE=1", "DELETE", "0",
       "[VMRN]\r\nMARK=1\r\nDELETE=0"},
      {"longer and shorter", "[VMRN]\r\nLDAP-HOST=a\r\nX=1\r\n", "LDAP-HOST",
       "ldap.example.jp", "[VMRN]\r\nLDAP-HOST=ldap.example.jp\r\nX=1\r\n"},
      // ---- Names as the profile functions match them ---------------------
      {"letters in either case, blanks around names and the value kept",
       "[ vmrn\t]\r\n \tdelete = 1 \t\r\n", "DELETE", "0",
       "[ vmrn\t]\r\n \tdelete = 0 \t\r\n"},
      {"vertical tab, form feed and 1A are blanks too", "[VMRN]\r\n\x0b\x1a" "DELETE\x0c=1\x1a\r\n",
       "DELETE", "0", "[VMRN]\r\n\x0b\x1a" "DELETE\x0c=0\x1a\r\n"},
      {"the first of two", "[VMRN]\r\nDELETE=1\r\nDELETE=2\r\n", "DELETE", "0",
       "[VMRN]\r\nDELETE=0\r\nDELETE=2\r\n"},
      {"a value holding =", "[VMRN]\r\nLDAP-BASE=o=a,c=jp\r\n", "LDAP-BASE", "o=b,c=jp",
       "[VMRN]\r\nLDAP-BASE=o=b,c=jp\r\n"},
      {"a quoted value goes whole", "[VMRN]\r\nLDAP-CN=\"cn\"\r\n", "LDAP-CN", "sn",
       "[VMRN]\r\nLDAP-CN=sn\r\n"},
      {"an empty value", "[VMRN]\r\nDELETE=\r\n", "DELETE", "0", "[VMRN]\r\nDELETE=0\r\n"},
      {"a value of blanks", "[VMRN]\r\nDELETE=  \r\n", "DELETE", "0",
       "[VMRN]\r\nDELETE=0  \r\n"},
      {"a key line without =", "[VMRN]\r\nDELETE\r\n", "DELETE", "0", "[VMRN]\r\nDELETE=0\r\n"},
      {"a longer name is another key", "[VMRN]\r\nBOOKFILE=a\r\nBOOK=0\r\n", "BOOK", "1",
       "[VMRN]\r\nBOOKFILE=a\r\nBOOK=1\r\n"},
      {"the text after the section's last ] is no part of its name",
       "[VMRN] old\r\nDELETE=1\r\n", "DELETE", "0", "[VMRN] old\r\nDELETE=0\r\n"},
      {"a trail byte ] before the last ]", "[VMRN]" + dash + "]\r\nDELETE=1\r\n", "DELETE", "0",
       "[VMRN]" + dash + "]\r\nDELETE=1\r\n[VMRN]\r\nDELETE=0\r\n"},
      {"a trail byte ] after the last ]", "[VMRN]" + dash + "\r\nDELETE=1\r\n", "DELETE", "0",
       "[VMRN]" + dash + "\r\nDELETE=0\r\n"},
      // ---- Lines that are not the key ------------------------------------
      {"a comment line starting with ;", "[VMRN]\r\n;DELETE=1\r\n", "DELETE", "0",
       "[VMRN]\r\n;DELETE=1\r\nDELETE=0\r\n"},
      {"the key in another section", "[Other]\r\nDELETE=1\r\n[VMRN]\r\nMARK=1\r\n", "DELETE", "0",
       "[Other]\r\nDELETE=1\r\n[VMRN]\r\nMARK=1\r\nDELETE=0\r\n"},
      {"the key before any section", "DELETE=1\r\n[VMRN]\r\nMARK=1\r\n", "DELETE", "0",
       "DELETE=1\r\n[VMRN]\r\nMARK=1\r\nDELETE=0\r\n"},
      {"a second section of the name does not count",
       "[VMRN]\r\nMARK=1\r\n\r\n[Other]\r\nX=1\r\n[VMRN]\r\nDELETE=1\r\n", "DELETE", "0",
       "[VMRN]\r\nMARK=1\r\nDELETE=0\r\n\r\n[Other]\r\nX=1\r\n[VMRN]\r\nDELETE=1\r\n"},
      {"[ without ] is no section line", "[VMRN\r\nDELETE=1\r\n", "DELETE", "0",
       "[VMRN\r\nDELETE=1\r\n[VMRN]\r\nDELETE=0\r\n"},
      {"a name holding a blank", "[VMRN]\r\nDEL ETE=1\r\n", "DELETE", "0",
       "[VMRN]\r\nDEL ETE=1\r\nDELETE=0\r\n"},
      // ---- A key added --------------------------------------------------
      {"after the section's last line, before its empty lines",
       "[VMRN]\r\nMARK=1\r\n\r\n\r\n" + al, "BOOK", "1",
       "[VMRN]\r\nMARK=1\r\nBOOK=1\r\n\r\n\r\n" + al},
      {"after a comment that ends the section", "[VMRN]\r\nMARK=1\r\n; end\r\n" + al, "BOOK",
       "1", "[VMRN]\r\nMARK=1\r\n; end\r\nBOOK=1\r\n" + al},
      {"in LF", "[VMRN]\nMARK=1\n", "BOOK", "1", "[VMRN]\nMARK=1\nBOOK=1\n"},
      {"after a last line without a line end", "[VMRN]\r\nMARK=1", "BOOK", "1",
       "[VMRN]\r\nMARK=1\r\nBOOK=1\r\n"},
      {"into an empty section", "[VMRN]\r\n" + al, "BOOK", "1", "[VMRN]\r\nBOOK=1\r\n" + al},
      {"into an empty section that ends the text without a line end", "[VMRN]", "BOOK", "1",
       "[VMRN]\r\nBOOK=1\r\n"},
      {"a section added at the end", al, "DELETE", "0", al + "[VMRN]\r\nDELETE=0\r\n"},
      {"a section added in LF after a line without a line end", "[AL]\nX=1", "DELETE", "0",
       "[AL]\nX=1\n[VMRN]\nDELETE=0\n"},
      {"an empty text", "", "DELETE", "0", "[VMRN]\r\nDELETE=0\r\n"},
      {"a value cut at its line end", "[VMRN]\r\n", "LDAP-HOST", "h\r\nDELETE=0",
       "[VMRN]\r\nLDAP-HOST=h\r\n"},
      // ---- A key removed -------------------------------------------------
      {"removed with its line end", "[VMRN]\r\nLDAP-PASSWORD=AAAA\r\nMARK=1\r\n",
       "LDAP-PASSWORD", nullptr, "[VMRN]\r\nMARK=1\r\n"},
      {"removed at the end without a line end", "[VMRN]\r\nMARK=1\r\nLDAP-PASSWORD=AAAA",
       "LDAP-PASSWORD", nullptr, "[VMRN]\r\nMARK=1\r\n"},
      {"removed with its blanks", "[VMRN]\n  ldap-password = x \nMARK=1\n", "LDAP-PASSWORD",
       nullptr, "[VMRN]\nMARK=1\n"},
      {"removed with a second line of the name, which would be read then",
       "[VMRN]\r\nLDAP-PASSWORD=AAAA\r\nMARK=1\r\nldap-password=BBBB\r\n[AL]\r\nLDAP-PASSWORD=C\r\n",
       "LDAP-PASSWORD", nullptr, "[VMRN]\r\nMARK=1\r\n[AL]\r\nLDAP-PASSWORD=C\r\n"},
      {"removing a key that is not there changes nothing", "[VMRN]\r\nMARK=1\r\n" + al,
       "LDAP-PASSWORD", nullptr, "[VMRN]\r\nMARK=1\r\n" + al},
      {"nor in a text without the section", al, "LDAP-PASSWORD", nullptr, al},
      // ---- Every other byte kept ----------------------------------------
      {"both forms of a character, other sections, comments and empty lines",
       al + "[VMRN]\r\nBOOKFILE=C:\\books\\" + nec + "\\a.txt\r\nDELETE=1\r\nLDAP-BASE=o=" + ibm +
           "\r\n\r\n[Tail]\nY=" + nec,
       "DELETE", "0",
       al + "[VMRN]\r\nBOOKFILE=C:\\books\\" + nec + "\\a.txt\r\nDELETE=0\r\nLDAP-BASE=o=" + ibm +
           "\r\n\r\n[Tail]\nY=" + nec},
      {"NUL and other odd bytes", std::string("[VMRN]\r\nX=\0\xff\r\nDELETE=1\r\n", 24), "DELETE",
       "0", std::string("[VMRN]\r\nX=\0\xff\r\nDELETE=0\r\n", 24)},
  };
}

}  // namespace profile_edit_cases
