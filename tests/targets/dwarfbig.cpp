// The C++ half of the large DWARF fixture, built at -O2 -g: namespaces, classes with methods,
// templates and the standard containers, so the reader meets range lists, location lists,
// inlined code and the forms gcc uses for them.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace fixture {
namespace shapes {
struct Shape {
  virtual ~Shape() = default;
  virtual double area() const = 0;
  std::string name;
};
struct Rect : Shape {
  double w = 1, h = 2;
  double area() const override { return w * h; }
};
struct Circle : Shape {
  double r = 1;
  double area() const override { return 3.14159 * r * r; }
};
}  // namespace shapes

template <typename T>
T total(const std::vector<T>& v) {
  T sum{};
  for (const T& x : v) sum += x;
  return sum;
}

int census(int n) {
  std::map<std::string, int> counts;
  std::vector<shapes::Shape*> all;
  for (int i = 0; i < n; i++) {
    if (i % 2) all.push_back(new shapes::Rect());
    else all.push_back(new shapes::Circle());
    counts[std::to_string(i % 7)]++;
  }
  std::vector<double> areas;
  for (auto* s : all) areas.push_back(s->area());
  for (auto* s : all) delete s;
  return (int)total(areas) + (int)counts.size() + total(std::vector<int>{1, 2, 3});
}
}  // namespace fixture

extern "C" int generated_sum(int);

int main(int argc, char**) {
  std::printf("%d\n", fixture::census(argc + 10) + generated_sum(argc));
  return 0;
}
