// Built with floating-point contraction off: a fused multiply-add would round
// differently from the general reader's separate multiply and add.
#include "ObjNumber.h"

#include <cmath>

namespace quilt {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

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
    static const double kTenths[] = {1.0, 0.1, 0.01, 0.001, 0.0001, 0.00001, 0.000001, 0.0000001};
    for (int place = 1; at < end && isDigit(*at); ++at, ++place, ++digits)
      mantissa += int(*at - '0') * (place < 8 ? kTenths[place] : std::pow(10.0, -place));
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
