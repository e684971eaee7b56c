#pragma once
// U_Iso639: the table of 169 languages with their ISO 639 codes, and two
// process-wide lists built from it and from the system: the languages in
// preference order and the installed code pages.
//
// Thread rules: BuildIso639Lists and FreeIso639Lists are the module's start-up
// and shutdown work and run once each (further calls do nothing); the list
// accessors build the lists on first use and may be called from any thread,
// but not while FreeIso639Lists runs. The references they return stay valid
// until FreeIso639Lists.
#include <array>
#include <cstdint>
#include <string>

#include "rtl/string_list.h"

namespace qel {

struct TISO639_Table {
  std::string FFlag;          // PNG image of the language's flag; empty unless some code assigns one
  std::array<uint8_t, 8> lc;  // zero in every row
  int32_t lcid;               // Windows locale id; 0 for "Unspecified", 1 where there is none
  int32_t sort_order;         // preference rank, -1 for none
  char Iso639_1[3];           // two letters
  char Iso639_2[4];           // three letters
  const char* latin_name;     // in Latin letters
  const char* Name;           // the language's own name, UTF-8
};

constexpr int kIso639Rows = 169;
// The table itself, in its fixed order. FFlag may be assigned; the rest is data.
std::array<TISO639_Table, kIso639Rows>& Iso639Table();

// Where the row goes in the preference list: the end for an unranked row,
// else before the first entry ranked lower (the end when there is none).
int Iso639InsertIndex(const TStringList& list, const TISO639_Table& row);

// The language Names, each with its table row attached (ObjectAs<const
// TISO639_Table>), ranked languages first in descending rank, the others after
// them in table order; a Name shared by several rows is listed once.
const TStringList& Iso639List();
// "nnnnn (description)" texts of the code pages this system can convert,
// sorted, each with its number attached; "00000 (No code page)" comes first.
const TStringList& CodePageList();

void BuildIso639Lists();
// Clears every row's flag and frees both lists.
void FreeIso639Lists();

// The code pages known by number, with the charset name iconv knows them by
// and the name Windows gives them ("1252  (ANSI - Latin I)").
struct TCodePageInfo {
  uint32_t number;
  const char* charset;
  const char* name;
};
const TCodePageInfo* KnownCodePages(size_t& count);

}  // namespace qel
