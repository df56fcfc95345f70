#pragma once
// Small text helpers. Pure functions, any thread.

#include <list>
#include <string>
#include <vector>

#include "TesselExport.h"

// Inserts "." between every two neighbouring characters ("1112" gives "1.1.1.2"); empty and
// one-character texts come back unchanged.
TESSEL_API std::wstring InsertDotToInterval(std::wstring text);

// Appends to `out` the pieces between delimiters, as reading lines with that delimiter gives
// them: two neighbouring delimiters give an empty piece, a final delimiter adds none. Returns out.
TESSEL_API std::vector<std::wstring>& Split(const std::wstring& text, char delimiter,
                                            std::vector<std::wstring>& out);

// Appends to `out` every maximal run of characters that are not in `delimiters`; never an empty
// piece.
TESSEL_API void Split(const std::wstring& text, std::list<std::wstring>& out,
                      const std::wstring& delimiters);
