// Stand-in for the host API's result type: a status code, success or not.
#pragma once

class MStatus {
 public:
  // The codes this host produces, with the API's numbering.
  enum MStatusCode {
    kSuccess = 0,
    kFailure = 1,
    kInvalidParameter = 3,
    kNotImplemented = 6,
    kNotFound = 7,
  };

  MStatus() : code_(kSuccess) {}
  MStatus(MStatusCode code) : code_(code) {}

  MStatusCode statusCode() const { return code_; }
  bool error() const { return code_ != kSuccess; }
  operator bool() const { return code_ == kSuccess; }

  bool operator==(const MStatus& other) const { return code_ == other.code_; }
  bool operator==(MStatusCode code) const { return code_ == code; }
  bool operator!=(const MStatus& other) const { return code_ != other.code_; }
  bool operator!=(MStatusCode code) const { return code_ != code; }

 private:
  MStatusCode code_;
};
