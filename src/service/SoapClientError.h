#pragma once

// The client error code of the last service call: which step of the call
// failed (0 when it completed).
enum SOAPCLIENT_ERROR : int {
    SOAPCLIENT_SUCCESS = 0,
    SOAPCLIENT_INITIALIZE_ERROR = 1,
    SOAPCLIENT_OUTOFMEMORY = 2,
    SOAPCLIENT_GENERATE_ERROR = 3,
    SOAPCLIENT_CONNECT_ERROR = 4, // never set: a failed connection reports SOAPCLIENT_SEND_ERROR
    SOAPCLIENT_SEND_ERROR = 5,
    SOAPCLIENT_SERVER_ERROR = 6,
    SOAPCLIENT_SOAPFAULT = 7,
    SOAPCLIENT_PARSEFAULT_ERROR = 8,
    SOAPCLIENT_READ_ERROR = 9,
    SOAPCLIENT_PARSE_ERROR = 10,
};
