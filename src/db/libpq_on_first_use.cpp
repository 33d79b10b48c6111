// The PostgreSQL client's functions that the program calls, forwarded to libpq, which is opened
// on the first of them: a run that never administers the database does not load it, nor the
// TLS, LDAP and Kerberos libraries it brings.
#include <libpq-fe.h>

#include "platform/linux/library_on_first_use.h"

namespace {

using tollivan::platform::libraryFunction;

// constinit demands initialisation at compile time, so the object is ready even for calls made
// from other files' static initialisers. The 5 is part of the library's soname and stands for its
// binary interface.
constinit tollivan::platform::LibraryOnFirstUse libpq("libpq.so.5");

}  // namespace

extern "C" {

PGconn* PQconnectdbParams(const char* const* keywords, const char* const* values,
                          int expandDbname) {
  return libraryFunction<&PQconnectdbParams>(libpq, "PQconnectdbParams")(keywords, values,
                                                                         expandDbname);
}

// Also needed for a connection whose login failed, as openSession does before it turns to TCP.
void PQfinish(PGconn* conn) {
  libraryFunction<&PQfinish>(libpq, "PQfinish")(conn);
}

PGPing PQpingParams(const char* const* keywords, const char* const* values, int expandDbname) {
  return libraryFunction<&PQpingParams>(libpq, "PQpingParams")(keywords, values, expandDbname);
}

// Lets openSession tell a password that was refused from a login turned down without asking for
// one.
int PQconnectionUsedPassword(const PGconn* conn) {
  return libraryFunction<&PQconnectionUsedPassword>(libpq, "PQconnectionUsedPassword")(conn);
}

ConnStatusType PQstatus(const PGconn* conn) {
  return libraryFunction<&PQstatus>(libpq, "PQstatus")(conn);
}

// The text belongs to the connection and must be copied before PQfinish.
char* PQerrorMessage(const PGconn* conn) {
  return libraryFunction<&PQerrorMessage>(libpq, "PQerrorMessage")(conn);
}

PQnoticeProcessor PQsetNoticeProcessor(PGconn* conn, PQnoticeProcessor proc, void* arg) {
  return libraryFunction<&PQsetNoticeProcessor>(libpq, "PQsetNoticeProcessor")(conn, proc, arg);
}

// Waits for the command and gathers its complete result in memory.
PGresult* PQexecParams(PGconn* conn, const char* command, int nParams, const Oid* paramTypes,
                       const char* const* paramValues, const int* paramLengths,
                       const int* paramFormats, int resultFormat) {
  return libraryFunction<&PQexecParams>(libpq, "PQexecParams")(
      conn, command, nParams, paramTypes, paramValues, paramLengths, paramFormats, resultFormat);
}

// Sends the command without waiting; the results are then fetched with PQgetResult.
int PQsendQueryParams(PGconn* conn, const char* command, int nParams, const Oid* paramTypes,
                      const char* const* paramValues, const int* paramLengths,
                      const int* paramFormats, int resultFormat) {
  return libraryFunction<&PQsendQueryParams>(libpq, "PQsendQueryParams")(
      conn, command, nParams, paramTypes, paramValues, paramLengths, paramFormats, resultFormat);
}

// Has to come right after PQsendQueryParams and before the first PQgetResult, otherwise it returns
// 0 and changes nothing.
int PQsetSingleRowMode(PGconn* conn) {
  return libraryFunction<&PQsetSingleRowMode>(libpq, "PQsetSingleRowMode")(conn);
}

// Null marks the end of the command; until it has been seen, no other command can be sent on the
// connection.
PGresult* PQgetResult(PGconn* conn) {
  return libraryFunction<&PQgetResult>(libpq, "PQgetResult")(conn);
}

ExecStatusType PQresultStatus(const PGresult* res) {
  return libraryFunction<&PQresultStatus>(libpq, "PQresultStatus")(res);
}

char* PQresultErrorMessage(const PGresult* res) {
  return libraryFunction<&PQresultErrorMessage>(libpq, "PQresultErrorMessage")(res);
}

// Null when the error does not carry the requested field.
char* PQresultErrorField(const PGresult* res, int fieldcode) {
  return libraryFunction<&PQresultErrorField>(libpq, "PQresultErrorField")(res, fieldcode);
}

char* PQfname(const PGresult* res, int fieldNum) {
  return libraryFunction<&PQfname>(libpq, "PQfname")(res, fieldNum);
}

char* PQcmdStatus(PGresult* res) {
  return libraryFunction<&PQcmdStatus>(libpq, "PQcmdStatus")(res);
}

// A NULL column gives an empty string here, so PQgetisnull is needed to tell the two apart.
char* PQgetvalue(const PGresult* res, int tupNum, int fieldNum) {
  return libraryFunction<&PQgetvalue>(libpq, "PQgetvalue")(res, tupNum, fieldNum);
}

int PQgetlength(const PGresult* res, int tupNum, int fieldNum) {
  return libraryFunction<&PQgetlength>(libpq, "PQgetlength")(res, tupNum, fieldNum);
}

int PQgetisnull(const PGresult* res, int tupNum, int fieldNum) {
  return libraryFunction<&PQgetisnull>(libpq, "PQgetisnull")(res, tupNum, fieldNum);
}

// Pointers obtained from PQgetvalue end with the result.
void PQclear(PGresult* res) {
  libraryFunction<&PQclear>(libpq, "PQclear")(res);
}

}  // extern "C"
