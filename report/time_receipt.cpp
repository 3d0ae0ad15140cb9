#include "report/time_receipt.h"

// A stand-in until the time is counted.
std::string receipt_json() { return std::string(); }
