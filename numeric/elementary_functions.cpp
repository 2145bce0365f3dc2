#include "numeric/elementary_functions.h"

#include <sleef.h>

namespace vk {

double log(double x) { return Sleef_cinz_logd1_u10purec(x); }
double log1p(double x) { return Sleef_cinz_log1pd1_u10purec(x); }
double exp(double x) { return Sleef_cinz_expd1_u10purec(x); }
double pow(double x, double y) { return Sleef_cinz_powd1_u10purec(x, y); }
double erfc(double x) { return Sleef_cinz_erfcd1_u15purec(x); }
float logf(float x) { return Sleef_cinz_logf1_u10purec(x); }

}  // namespace vk
