// temperature-read: print the board temperature in Celsius and Fahrenheit.
#include "priv_channel.h"
#include "tool_output.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr const char *own_name = "temperature-read";

// Double precision, truncated toward zero: 26 C is 78.8 F and prints as 78.
// The build keeps the multiply and the add apart (no fused multiply-add).
int32_t celsius_to_fahrenheit(int32_t celsius) {
    const double fahrenheit = celsius * 1.8 + 32.0;
    // Only 0 to 255 are ever passed; saturate rather than overflow the conversion.
    if (fahrenheit >= 2147483647.0)
        return INT32_MAX;
    if (fahrenheit <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(fahrenheit);
}

} // namespace

int main(int, char **argv) {
    const int handle = priv_open();
    temperature_request request;
    memset(&request, 0, sizeof request);
    priv_request(handle, PRIV_TEMPERATURE, &request);
    const int32_t celsius = request.celsius;
    printf("%d C  %d F\n", static_cast<int>(celsius),
           static_cast<int>(celsius_to_fahrenheit(celsius)));
    exit_after_output(0, argv[0], own_name);
}
