// The order of the navigators' lists: a click on a column header sorts by that column, a second
// click reverses it. The choice is kept in a setting as the column number plus one, negative for
// descending, 0 for none. Texts compare in natural order; a numeric column compares by value. On
// a tie the other columns decide, left to right.
#pragma once
#include <cstdint>

constexpr int NAV_MAXCOLUMNS = 8;

struct NavRow {
  const char* text[NAV_MAXCOLUMNS];  // the column texts (none reads as empty)
  uint32_t value[NAV_MAXCOLUMNS];    // the numbers of the numeric columns
  uint32_t address;                  // what acting on the row moves to (or the id it acts on)
  const void* item;                  // the listed record
};

// The sort setting after a click on `column` (0-based): the same column flips its direction,
// another column sorts ascending by it.
int32_t nav_sort_toggle(int32_t method, int column);
// The column the setting sorts by, -1 for none or one outside `columns`.
int nav_sort_column(int32_t method, int columns);

// How row a sorts against row b under the setting; `numeric` marks the columns (a bit per column)
// that compare by value.
int nav_compare_rows(const NavRow& a, const NavRow& b, int columns, uint32_t numeric,
                     int32_t method);
// Sorts the rows in place (stable).
void nav_sort_rows(NavRow* rows, int32_t count, int columns, uint32_t numeric, int32_t method);
