#pragma once

#include <exception>
#include <string>
#include <utility>

// The base of every exception the program raises. It carries exactly one
// message text, which is what the default error display shows, so what()
// must return it unchanged: no prefixes, no class names.
class Exception : public std::exception {
public:
    explicit Exception(std::string message) : Message(std::move(message)) {}

    const char* what() const noexcept override { return Message.c_str(); }

    std::string Message;
};
