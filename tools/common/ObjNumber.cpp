// Built with floating-point contraction off: a fused multiply-add would round
// differently from the general reader's separate multiply and add.
#include "ObjNumber.h"

#include <array>
#include <cmath>

namespace quilt {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The general reader's 10^-place: a table of its own to place 7, std::pow
// beyond, kept here from place 8 on for the common 8 and 9 digit fractions.
constexpr int kFirstPowPlace = 8, kLastPowPlace = 31;
const auto kPowTenths = [] {
  std::array<double, kLastPowPlace - kFirstPowPlace + 1> powers{};
  for (int p = kFirstPowPlace; p <= kLastPowPlace; ++p)
    powers[size_t(p - kFirstPowPlace)] = std::pow(10.0, -p);
  return powers;
}();

double tenthPower(int place) {
  static const double kTenths[] = {1.0, 0.1, 0.01, 0.001, 0.0001, 0.00001, 0.000001, 0.0000001};
  if (place < kFirstPowPlace) return kTenths[place];
  if (place <= kLastPowPlace) return kPowTenths[size_t(place - kFirstPowPlace)];
  return std::pow(10.0, -place);
}

}  // namespace

bool parseObjCoordinate(const char* begin, const char* end, float& value) {
  const char* at = begin;
  bool negative = false;
  if (at < end && (*at == '+' || *at == '-')) negative = *at++ == '-';
  double mantissa = 0.0;
  int digits = 0;
  for (; at < end && isDigit(*at); ++at, ++digits) {
    mantissa *= 10;
    mantissa += int(*at - '0');
  }
  if (at < end && *at == '.') {
    ++at;
    for (int place = 1; at < end && isDigit(*at); ++at, ++place, ++digits)
      mantissa += int(*at - '0') * tenthPower(place);
  }
  if (digits == 0) return false;
  int exponent = 0;
  if (at < end && (*at == 'e' || *at == 'E')) {
    ++at;
    bool negativeExponent = false;
    if (at < end && (*at == '+' || *at == '-')) negativeExponent = *at++ == '-';
    if (at == end || !isDigit(*at)) return false;
    for (; at < end && isDigit(*at); ++at) {
      if (exponent > 214748364) return false;  // the general reader refuses it too
      exponent = exponent * 10 + (*at - '0');
    }
    if (negativeExponent) exponent = -exponent;
  }
  if (at != end) return false;
  const double magnitude =
      exponent ? std::ldexp(mantissa * std::pow(5.0, exponent), exponent) : mantissa;
  value = float((negative ? -1 : 1) * magnitude);
  return true;
}

}  // namespace quilt
