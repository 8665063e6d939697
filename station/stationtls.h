// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>

// Why an authority file cannot be used (it cannot be read, or holds no PEM certificate),
// or none when it can.
std::optional<std::string> AuthorityFileProblem(const std::string& caFile);

// Why a TLS connection to the broker fails, found by a handshake of its own with the same
// authority (caFile, or the system's when empty) and the same name: the certificate
// expired or not yet valid, made out for another name, or signed by another authority.
// In English, as the station's log says it.
std::string TlsFailureInWords(const std::string& host, int port, const std::string& caFile);
