// The web client's functions that the program calls, forwarded to libcurl, which is opened on
// the first of them: a run that has not reached the central service or a download yet does not
// load it, nor the TLS, LDAP, SSH and RTMP libraries it brings.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include "platform/linux/library_on_first_use.h"
#include "school/libcurl_options_on_first_use.h"

namespace {

using tollivan::platform::libraryFunction;

constinit tollivan::platform::LibraryOnFirstUse libcurl("libcurl.so.4");

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags) {
  return libraryFunction<&curl_global_init>(libcurl, "curl_global_init")(flags);
}

CURL* curl_easy_init() {
  return libraryFunction<&curl_easy_init>(libcurl, "curl_easy_init")();
}

// The two functions that take their value through `...` are forwarded in C
// (libcurl_options_on_first_use.c), which reads a `...` after an enum as libcurl itself does;
// they look libcurl's own up here.
CurlSetOption tollivanCurlSetOption() {
  return libraryFunction<&curl_easy_setopt>(libcurl, "curl_easy_setopt");
}

CurlGetInfo tollivanCurlGetInfo() {
  return libraryFunction<&curl_easy_getinfo>(libcurl, "curl_easy_getinfo");
}

CURLcode curl_easy_perform(CURL* curl) {
  return libraryFunction<&curl_easy_perform>(libcurl, "curl_easy_perform")(curl);
}

void curl_easy_cleanup(CURL* curl) {
  libraryFunction<&curl_easy_cleanup>(libcurl, "curl_easy_cleanup")(curl);
}

const char* curl_easy_strerror(CURLcode code) {
  return libraryFunction<&curl_easy_strerror>(libcurl, "curl_easy_strerror")(code);
}

void curl_free(void* p) {
  libraryFunction<&curl_free>(libcurl, "curl_free")(p);
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
  return libraryFunction<&curl_slist_append>(libcurl, "curl_slist_append")(list, text);
}

void curl_slist_free_all(curl_slist* list) {
  libraryFunction<&curl_slist_free_all>(libcurl, "curl_slist_free_all")(list);
}

CURLU* curl_url() {
  return libraryFunction<&curl_url>(libcurl, "curl_url")();
}

void curl_url_cleanup(CURLU* handle) {
  libraryFunction<&curl_url_cleanup>(libcurl, "curl_url_cleanup")(handle);
}

CURLUcode curl_url_get(CURLU* handle, CURLUPart what, char** part, unsigned int flags) {
  return libraryFunction<&curl_url_get>(libcurl, "curl_url_get")(handle, what, part, flags);
}

CURLUcode curl_url_set(CURLU* handle, CURLUPart what, const char* part, unsigned int flags) {
  return libraryFunction<&curl_url_set>(libcurl, "curl_url_set")(handle, what, part, flags);
}

const char* curl_url_strerror(CURLUcode code) {
  return libraryFunction<&curl_url_strerror>(libcurl, "curl_url_strerror")(code);
}

}  // extern "C"
