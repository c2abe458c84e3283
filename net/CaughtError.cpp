/*
 * Sorts an exception caught around a mailbox session into a TCaughtError: the failure kind, the
 * text, and the error facts a result keeps. Of rethrows the stored exception and catches it
 * against a fixed list of the connection's error types, then the general Exception, std::exception
 * and anything else. Catch clauses are tried in order, so a type listed later than one of its own
 * base classes would never be reached. Socket errors and -ERR replies are turned into failure
 * kinds by the two helpers before them.
 */
#include "net/CaughtError.h"

#include "net/IdStack.h"
#include "net/ResponseCode.h"
#include "platform/core/Exception.h"
#include "platform/core/SysUtils.h"
#include "platform/core/Translation.h"

namespace {

// The failure a response code names, or `otherwise`.
TSessionFailure FailureOfCode(const std::string& code, TSessionFailure otherwise) {
    // These are POP3 extended response codes; each of the three means the server may accept a
    // later attempt.
    if (code == "LOGIN-DELAY" || code == "IN-USE" || code == "SYS/TEMP") {
        return TSessionFailure::TryLater;
    }
    if (code == "AUTH") {
        return TSessionFailure::LoginRefused;
    }
    if (code == "SYS/PERM") {
        return TSessionFailure::ServerFailure;
    }
    return otherwise;
}

TSessionFailure FailureOfSocketError(TIdSocketErrorKind kind) {
    switch (kind) {
        case TIdSocketErrorKind::HostNotFound:
            return TSessionFailure::HostNotFound;
        case TIdSocketErrorKind::TimedOut:
            return TSessionFailure::TimedOut;
        case TIdSocketErrorKind::CannotConnect:
            return TSessionFailure::CannotConnect;
        case TIdSocketErrorKind::ConnectionLost:
            return TSessionFailure::ConnectionLost;
        // Interrupted falls to Other here; Of marks it apart through WaitCutShort.
        case TIdSocketErrorKind::Interrupted:
        case TIdSocketErrorKind::Other:
            break;
    }
    return TSessionFailure::Other;
}

// The words of a socket error without its code's line: the text of the code,
// or the whole message when the code has none.
std::string WordsOf(const EIdSocketError& e) {
    const std::string words = TIdStack::SocketErrorWords(e.ErrorCode);
    // Text stays the full message; only the words shown for the socket error drop the code's line.
    return words.empty() ? e.Message : words;
}

}  // namespace

TCaughtError TCaughtError::Of(const std::exception_ptr& error, bool duringLogin) {
    TCaughtError caught;
    // Set on every result of Of, whatever branch fills it.
    caught.Error.Raised = true;
    // Text and Words start equal, and a branch that needs other words overwrites Words after
    // calling this.
    const auto fill = [&caught](TSessionFailure failure, const std::string& text) {
        caught.Failure = failure;
        caught.Text = text;
        caught.Error.Words = text;
    };
    try {
        std::rethrow_exception(error);
    } catch (const EIdEncryptionMissing& e) {
        fill(TSessionFailure::EncryptionMissing, e.Message);
    } catch (const EIdPlaintextRefused& e) {
        fill(TSessionFailure::PlaintextRefused, e.Message);
    } catch (const EIdCertificateError& e) {
        fill(TSessionFailure::Tls, e.Message);
        caught.Error.Certificate = e.Facts;
    } catch (const EIdTlsError& e) {
        fill(TSessionFailure::Tls, e.Message);
    } catch (const EIdConnectFailed& e) {
        // Its text names every address tried; it has no code line.
        fill(FailureOfSocketError(e.Kind), e.Message);
        caught.Error.SocketCode = e.ErrorCode;
    } catch (const EIdSocketError& e) {
        fill(FailureOfSocketError(e.Kind), e.Message);
        caught.Error.SocketCode = e.ErrorCode;
        caught.Error.Words = WordsOf(e);
        // Only an interrupted wait is marked; a socket error of any other kind leaves WaitCutShort
        // false.
        caught.WaitCutShort = e.Kind == TIdSocketErrorKind::Interrupted;
    } catch (const EIdReadTimeout& e) {
        fill(TSessionFailure::TimedOut, e.Message);
        caught.WaitCutShort = true;
    } catch (const EIdConnClosedGracefully& e) {
        fill(TSessionFailure::ConnectionLost, e.Message);
    } catch (const EIdProtocolReplyError& e) {
        // A known response code decides the kind in either phase, so a reply with code IN-USE
        // gives TryLater even during login; without one the phase decides between LoginRefused and
        // ProtocolError.
        fill(FailureOfCode(TResponseCode::Of(e.Message).Code,
                           duringLogin ? TSessionFailure::LoginRefused : TSessionFailure::ProtocolError),
             e.Message);
    } catch (const EIdUnexpectedReply& e) {
        fill(TSessionFailure::ProtocolError, e.Message);
    } catch (const EIdMaxLineLengthExceeded& e) {
        fill(TSessionFailure::ProtocolError, e.Message);
    } catch (const EConvertError& e) {
        fill(TSessionFailure::ProtocolError, e.Message);
    } catch (const Exception& e) {
        // Every byte of the text, also after a NUL a server put in its line.
        fill(TSessionFailure::Other, e.Message);
    } catch (const std::exception& e) {
        fill(TSessionFailure::Other, e.what());
    } catch (...) {
        // The one text made here rather than taken from the error, so it is translated.
        fill(TSessionFailure::Other, Tr("Unknown error."));
    }
    return caught;
}
