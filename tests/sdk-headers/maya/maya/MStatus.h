/*
 * Declares the result type that the other host classes return or fill in.
 */
#pragma once

class MStatus {
 public:
  enum MStatusCode { kSuccess = 0, kFailure = 1 };
  MStatus();
  MStatus(MStatusCode);
  bool operator==(const MStatus&) const;
  /* An exact match for the enum keeps comparisons with kSuccess from being ambiguous between the
     MStatus constructor and operator bool. */
  bool operator==(MStatusCode) const;
  bool operator!=(const MStatus&) const;
  bool operator!=(MStatusCode) const;
  operator bool() const;
  MStatusCode statusCode() const;

 private:
  MStatusCode fStatusCode;
};
