/*
 * Keeps sheet names unique as {name, number} entries sorted by their full text, so each lookup is
 * a binary search. Find returns an entry's index or the place it would go. Insert, AddUniqueName,
 * DeleteSheet and Rename all work through Find, and Insert keeps the order by putting each new
 * entry at that place.
 */
#include "UXlsSheetNameList.h"

#include <algorithm>

#include "UTbrMessages.h"

namespace {

// By length, then by character codes.
bool TextBefore(std::u16string_view A, std::u16string_view B) {
  // Shorter texts come first whatever their characters, so "Z" sorts before "AA"; texts of equal
  // length compare code by code.
  if (A.size() != B.size()) return A.size() < B.size();
  return A < B;
}

std::u16string WithNumber(std::u16string_view Name, int Number) {
  std::u16string Text(Name);
  // Numbers of 0 or below add nothing; 12 widens the ASCII digits "12", so ("Sheet", 12) reads
  // "Sheet12".
  if (Number > 0)
    for (char C : std::to_string(Number)) Text += static_cast<char16_t>(C);
  return Text;
}

}  // namespace

std::u16string TSheetNameList::TEntry::Text() const { return WithNumber(Name, Number); }

std::size_t TSheetNameList::Find(std::u16string_view Text, bool& Found) const {
  // lower_bound needs FEntries sorted by TextBefore, and Insert keeps that order.
  auto It = std::lower_bound(FEntries.begin(), FEntries.end(), Text,
                             [](const TEntry& E, std::u16string_view T) { return TextBefore(E.Text(), T); });
  Found = It != FEntries.end() && It->Text() == Text;
  return static_cast<std::size_t>(It - FEntries.begin());
}

bool TSheetNameList::Contains(std::u16string_view Name) const {
  bool Found;
  Find(Name, Found);
  return Found;
}

void TSheetNameList::Insert(std::u16string_view Name, int Number) {
  std::u16string Text = WithNumber(Name, Number);
  bool Found;
  std::size_t At = Find(Text, Found);
  if (Found) TbrRaise(ErrDuplicatedSheetName, Text);
  FEntries.insert(FEntries.begin() + static_cast<std::ptrdiff_t>(At), TEntry{std::u16string(Name), Number});
}

void TSheetNameList::Add(std::u16string_view Name) { Insert(Name, 0); }

std::u16string TSheetNameList::AddUniqueName(std::u16string_view Name) {
  bool Found;
  std::size_t At = Find(Name, Found);
  if (!Found) {
    Insert(Name, 0);
    return std::u16string(Name);
  }
  // Counting starts after the found entry's number: with "Data" and "Data1" taken, "Data" tries
  // "Data1", then stores ("Data", 2).
  int Number = FEntries[At].Number;
  do {
    ++Number;
  } while (Contains(WithNumber(Name, Number)));
  Insert(Name, Number);
  return WithNumber(Name, Number);
}

void TSheetNameList::DeleteSheet(std::u16string_view Name) {
  bool Found;
  std::size_t At = Find(Name, Found);
  if (!Found) TbrRaise(ErrDuplicatedSheetName, Name);
  FEntries.erase(FEntries.begin() + static_cast<std::ptrdiff_t>(At));
}

void TSheetNameList::Rename(std::u16string_view OldName, std::u16string_view NewName) {
  if (OldName == NewName) return;
  if (!Contains(OldName)) TbrRaise(ErrDuplicatedSheetName, OldName);
  if (Contains(NewName)) TbrRaise(ErrDuplicatedSheetName, NewName);
  DeleteSheet(OldName);
  Add(NewName);
}
