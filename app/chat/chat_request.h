#pragma once

#include <event_channel.h>
#include <value.h>

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

namespace velmora::app {

// One request out to the service, streamed or not, until it ends or is stopped. A streamed
// reply grows in text(); the views hear of it at most once a frame of the display.
class ChatRequest : public QObject {
    Q_OBJECT
public:
    enum class Ending {
        Running,
        Answered,  // an answer object (or null, for none) stands for the whole reply
        Streamed,  // the stream ended: text() is the reply, and answer() the service's error object
                   // when one ended it
        CutOff,  // the connection ended early, or the answer passed its limit: text() is what came
        Stopped,  // the user stopped it: text() is what came
    };

    // keyAddress: the service address apiKey was read for; the request goes nowhere else.
    ChatRequest(ValueList messages, QString apiKey, QString keyAddress, QString model, QObject* parent = nullptr);
    ~ChatRequest() override;

    // Sends the request; nothing when it was stopped before. includeUsage: a streamed reply asks
    // for its token counts.
    void start(bool stream, bool includeUsage = false);
    // Ends it at once: the transfer is aborted and finished follows from the event loop.
    void stop();

    Ending ending() const { return ending_; }
    bool isFinished() const { return ending_ != Ending::Running; }
    bool streamed() const { return streamed_; }
    const Value& answer() const { return answer_; }
    const QString& text() const { return text_; }
    // What a reasoning model sent apart from the text, so far.
    const QString& reasoning() const { return reasoning_; }
    // The streamed reply's "usage" counts, null until they came.
    const Value& usage() const { return usage_; }

signals:
    // The text or the reasoning grew; sent at most once a frame, and once more at the end.
    void textChanged();
    void finished();

private:
    void takeEvent(engine::StreamEvent event);
    void grew();
    void redraw();
    void finish(Ending ending, Value answer = {});

    ValueList messages_;
    QString apiKey_;
    QString keyAddress_;
    QString model_;
    engine::EventSubscription stream_;
    bool answerAwaited_ = false;  // an unstreamed request was sent
    Ending ending_ = Ending::Running;
    bool streamed_ = false;
    Value answer_;
    QString text_;
    QString reasoning_;
    Value usage_;
    QTimer redraw_;
    QElapsedTimer sinceRedraw_;
    int frameMs_;
};

}  // namespace velmora::app
