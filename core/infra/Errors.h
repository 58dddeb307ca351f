#pragma once
// Error types shared by every module. Failures travel as exceptions, as the
// rest of the program expects; each entry point catches its own.
#include <QString>
#include <stdexcept>

class TError : public std::runtime_error {
public:
  explicit TError(const QString& message) : std::runtime_error(message.toStdString()), FMessage(message) {}
  const QString& Message() const { return FMessage; }

private:
  QString FMessage;
};

// A database failure: the native error code travels with it because log rows
// carry it as their STATUSCODE.
class TDatabaseError : public TError {
public:
  TDatabaseError(const QString& message, const QString& code) : TError(message), FCode(code) {}
  const QString& Code() const { return FCode; }

private:
  QString FCode;
};

class THttpError : public TError {
public:
  THttpError(const QString& message, int status) : TError(message), FStatus(status) {}
  int Status() const { return FStatus; }

private:
  int FStatus;
};
