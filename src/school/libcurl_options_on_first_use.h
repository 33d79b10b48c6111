/* libcurl's own curl_easy_setopt and curl_easy_getinfo, for their forwarders in C. */
#ifndef TOLLIVAN_SCHOOL_LIBCURL_OPTIONS_ON_FIRST_USE_H
#define TOLLIVAN_SCHOOL_LIBCURL_OPTIONS_ON_FIRST_USE_H

#include <curl/curl.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef CURLcode (*CurlSetOption)(CURL*, CURLoption, ...);
typedef CURLcode (*CurlGetInfo)(CURL*, CURLINFO, ...);

/* Defined in libcurl_on_first_use.cpp: each opens libcurl on the first call. */
CurlSetOption tollivanCurlSetOption(void);
CurlGetInfo tollivanCurlGetInfo(void);

#ifdef __cplusplus
}
#endif

#endif
