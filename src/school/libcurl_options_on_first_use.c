/* curl_easy_setopt and curl_easy_getinfo, forwarded to libcurl like the program's other calls
   into it (libcurl_on_first_use.cpp). They take their value through `...` after an enum
   parameter: C reads such a value as libcurl itself does, where C++ leaves it undefined. The
   value is read by the kind the option's number gives. */
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <stdarg.h>

#include "school/libcurl_options_on_first_use.h"

CURLcode(curl_easy_setopt)(CURL* curl, CURLoption option, ...) {
  const CurlSetOption setOption = tollivanCurlSetOption();
  va_list value;
  CURLcode code;
  va_start(value, option);
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    code = setOption(curl, option, va_arg(value, long));
  } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
    code = setOption(curl, option, va_arg(value, void*));
  } else if (option < CURLOPTTYPE_OFF_T) {
    code = setOption(curl, option, va_arg(value, void (*)(void)));
  } else if (option < CURLOPTTYPE_BLOB) {
    code = setOption(curl, option, va_arg(value, curl_off_t));
  } else {
    code = setOption(curl, option, va_arg(value, void*));
  }
  va_end(value);
  return code;
}

CURLcode(curl_easy_getinfo)(CURL* curl, CURLINFO info, ...) {
  /* Every kind of information is answered through a pointer to where it goes. */
  const CurlGetInfo getInfo = tollivanCurlGetInfo();
  va_list where;
  CURLcode code;
  va_start(where, info);
  code = getInfo(curl, info, va_arg(where, void*));
  va_end(where);
  return code;
}
