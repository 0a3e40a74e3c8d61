// Renders constants as text. Floats go through the shortest round-trip digits
// and are then laid out positionally by hand: the fixed format of
// `std::to_chars` prints the exact binary value of large floats (1e23 as
// 99999999999999991611392) instead of those digits.
#include "constant_text.h"

#include <array>
#include <charconv>
#include <string_view>

#include "../error.h"

namespace cv {

// Splits the scientific form "d.ddde±xx" into its digits without the point
// and its decimal exponent.
static void split_scientific(std::string_view scientific, std::string& digits, int& exponent) {
  const size_t e = scientific.find('e');
  for (char c : scientific.substr(0, e)) {
    if (c != '.') digits.push_back(c);
  }
  const std::string_view exp_text = scientific.substr(e + 1);
  const bool negative = exp_text.front() == '-';
  int magnitude = 0;
  std::from_chars(exp_text.data() + 1, exp_text.data() + exp_text.size(), magnitude);
  exponent = negative ? -magnitude : magnitude;
}

std::string float_text(double value) {
  // The longest shortest form is "-d.dddddddddddddddde-308": 24 bytes.
  std::array<char, 32> buffer;
  const auto [end, error] =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                    std::chars_format::scientific);
  if (error != std::errc()) fail_internal("float rendering overflowed its buffer");
  std::string_view scientific(buffer.data(), static_cast<size_t>(end - buffer.data()));
  if (scientific.find('e') == std::string_view::npos) return std::string(scientific);  // inf, nan

  std::string out;
  if (scientific.front() == '-') {
    out.push_back('-');
    scientific.remove_prefix(1);
  }
  std::string digits;
  int exponent = 0;
  split_scientific(scientific, digits, exponent);
  // Number of digits before the decimal point.
  const int integral = exponent + 1;
  const int count = static_cast<int>(digits.size());
  if (integral >= count) {
    out.append(digits).append(static_cast<size_t>(integral - count), '0');
  } else if (integral <= 0) {
    out.append("0.").append(static_cast<size_t>(-integral), '0').append(digits);
  } else {
    out.append(digits, 0, static_cast<size_t>(integral)).push_back('.');
    out.append(digits, static_cast<size_t>(integral));
  }
  return out;
}

std::optional<std::string> constant_text(const Expr& expr) {
  const Constant* constant = expr.as<Constant>();
  if (!constant) return std::nullopt;
  switch (constant->value_kind) {
    case ConstantKind::None:
      return "None";
    case ConstantKind::Bool:
      return constant->bool_value ? "True" : "False";
    case ConstantKind::Str:
      return "'" + std::string(constant->text) + "'";
    case ConstantKind::Int:
      return constant->int_value.to_decimal();
    case ConstantKind::Float:
      return float_text(constant->float_value);
    case ConstantKind::Bytes:
    case ConstantKind::Complex:
    case ConstantKind::Ellipsis:
    case ConstantKind::Tuple:
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace cv
