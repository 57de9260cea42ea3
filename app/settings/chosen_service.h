#pragma once

#include <value.h>

#include <QCoroTask>
#include <QString>

namespace velmora::app {

// The service that chat requests go to, as the chat plug-in decides it (the environment first,
// then the saved address, then the default), and which key belongs to it.
struct ChosenService {
    enum class Source { Default, Saved, Environment };

    QString address;  // normalised base address; empty when the chosen one was refused
    QString refusal;  // why, then: one diagnostic line
    Source source = Source::Default;
    bool loopback = false;
    QString defaultAddress;

    // What the plug-in's "getServiceAddress" answer says; the default service for anything else.
    static ChosenService fromAnswer(const Value& answer);

    // The credential name of its key: the default service's ("K_OpenAI_Api_key") unless an
    // address other than the default one was saved, which has its own.
    QString credentialName() const;
    // A service on this computer may take no key, however it was chosen: requests then go
    // without one.
    bool keyOptional() const { return loopback; }
};

// The credential name of the key for a saved base address.
QString credentialNameFor(const QString& address, const QString& defaultAddress);

// Asks the chat plug-in; the default service when it cannot answer.
QCoro::Task<ChosenService> askChosenService();

}  // namespace velmora::app
