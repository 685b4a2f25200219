// The names of a workbook's sheets, kept unique.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Sorted entries {name, number}; an entry stands for the name followed by its
// number in decimal when the number is above 0 ("Sheet", 2 is "Sheet2").
// The order is by length, then by character codes: case-sensitive, not
// alphabetical. A name already there, or one that is not there when it
// should be, fails with "Sheet name already exists: %s".
class TSheetNameList {
public:
  int Count() const { return static_cast<int>(FEntries.size()); }
  bool Contains(std::u16string_view Name) const;
  void Clear() { FEntries.clear(); }

  void Add(std::u16string_view Name);
  // Name when it is free; else Name followed by the first number, from the
  // taken entry's number + 1 up, that makes it free. The result is stored.
  std::u16string AddUniqueName(std::u16string_view Name);
  void DeleteSheet(std::u16string_view Name);
  // Equal names do nothing.
  void Rename(std::u16string_view OldName, std::u16string_view NewName);

private:
  struct TEntry {
    std::u16string Name;
    int Number = 0;
    std::u16string Text() const;
  };
  // The index of the entry for Text, or where it would go.
  std::size_t Find(std::u16string_view Text, bool& Found) const;
  void Insert(std::u16string_view Name, int Number);

  std::vector<TEntry> FEntries;
};
