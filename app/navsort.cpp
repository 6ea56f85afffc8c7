// Sorting of the navigator lists.
#include "app/navsort.h"

#include <algorithm>

#include "core/umisc.h"

// Turns a header click into a signed sort setting, then reads the column and direction back out of
// it to order the rows.
int32_t nav_sort_toggle(int32_t method, int column) {
  int32_t want = column + 1;
  return method == want ? -want : want;
}

int nav_sort_column(int32_t method, int columns) {
  // Setting -3 gives column 2; setting 0 gives -1, which the range check keeps as none.
  int32_t c = (method < 0 ? -method : method) - 1;
  return c >= 0 && c < columns ? c : -1;
}

namespace {
int compare_column(const NavRow& a, const NavRow& b, int column, uint32_t numeric) {
  if (numeric & (1u << column)) return cmp3(a.value[column], b.value[column]);
  return natural_compare(a.text[column], b.text[column]);
}
}  // namespace

int nav_compare_rows(const NavRow& a, const NavRow& b, int columns, uint32_t numeric,
                     int32_t method) {
  if (columns > NAV_MAXCOLUMNS) columns = NAV_MAXCOLUMNS;
  int first = nav_sort_column(method, columns);
  int sign = method < 0 ? -1 : 1;
  if (first >= 0) {
    if (int r = compare_column(a, b, first, numeric)) return sign * r;
  }
  for (int c = 0; c < columns; c++) {
    if (c == first) continue;
    // The sign covers the tie-breaking columns too, so a descending setting reverses them as well;
    // setting 0 sorts ascending from column 0.
    if (int r = compare_column(a, b, c, numeric)) return sign * r;
  }
  return 0;
}

void nav_sort_rows(NavRow* rows, int32_t count, int columns, uint32_t numeric, int32_t method) {
  std::stable_sort(rows, rows + count, [&](const NavRow& a, const NavRow& b) {
    // Rows equal in all compared columns give false both ways, so they keep their incoming order.
    return nav_compare_rows(a, b, columns, numeric, method) < 0;
  });
}
