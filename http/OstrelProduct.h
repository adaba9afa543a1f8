#ifndef HTTP_OSTRELPRODUCT_H
#define HTTP_OSTRELPRODUCT_H

// The product's names, written once: the Server header, the program start-up, PHP's server
// API text and the console's greeting all take them from here.
struct OstrelProduct {
    static constexpr const char* NAME = "Ostrel with PHP 5.4.3";
    static constexpr const char* SERVER_TEXT = "Ostrel with PHP 5.4.3 V1.1";
};

#endif
