#include "Agent/AgentPrompt.h"

#include "AppInfo.h"
#include "Platform/Clock.h"
#include "Platform/Displays.h"
#include "Platform/ScreenSource.h"
#include "Platform/Task.h"
#include "Platform/Sounds.h"
#include "Base/Coords.h"
#include "Platform/LabelText.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>
#include <deque>
#include <memory>

namespace AgentPrompt {
namespace {

constexpr int kWidth = 420;
constexpr int kMinHeight = 140;
constexpr int kFromTop = 24;
// FRAMELUX_AGENT_PROMPT_TIMEOUT_MS shortens the wait for tests; read once.
qint64 timeoutMs() {
    static const qint64 ms = [] {
        bool ok = false;
        const qint64 v = qEnvironmentVariable("FRAMELUX_AGENT_PROMPT_TIMEOUT_MS").toLongLong(&ok);
        return ok && v > 0 ? v : qint64(120'000);
    }();
    return ms;
}

// The gradient tile behind the prompt's icon.
class IconTile final : public QWidget {
public:
    explicit IconTile(QString symbol, QWidget* parent) : QWidget(parent), m_symbol(std::move(symbol)) {
        setFixedSize(38, 38);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient g(0, 0, width(), height());
        g.setColorAt(0, QColor::fromRgbF(0.15f, 0.39f, 0.92f));
        g.setColorAt(1, QColor::fromRgbF(0.38f, 0.65f, 0.98f));
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 10, 10);
        p.fillPath(path, g);
        // A four-pointed star cluster drawn in code (no icon theme needed).
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        auto star = [&p](QPointF c, double r) {
            QPainterPath s;
            s.moveTo(c.x(), c.y() - r);
            s.quadTo(c, QPointF(c.x() + r, c.y()));
            s.quadTo(c, QPointF(c.x(), c.y() + r));
            s.quadTo(c, QPointF(c.x() - r, c.y()));
            s.quadTo(c, QPointF(c.x(), c.y() - r));
            p.drawPath(s);
        };
        star({17, 21}, 9);
        star({27, 11}, 5);
        star({28, 27}, 3.5);
    }

private:
    QString m_symbol;
};

class PromptPanel final : public QWidget {
public:
    PromptPanel(const Request& r, std::function<void(Choice)> onChoice)
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
          m_onChoice(std::move(onChoice)) {
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_DeleteOnClose);
        setObjectName(QStringLiteral("AgentPromptPanel"));
        setFixedWidth(kWidth);

        auto* outer = new QVBoxLayout(this);
        outer->setContentsMargins(16, 16, 16, 16);
        outer->setSpacing(12);

        auto* top = new QHBoxLayout();
        top->setSpacing(12);
        top->setAlignment(Qt::AlignTop);
        top->addWidget(new IconTile(r.symbol, this), 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout();
        texts->setSpacing(4);
        auto* title = new QLabel(r.title, this);
        QFont tf = title->font();
        tf.setPixelSize(13);
        tf.setWeight(QFont::DemiBold);
        title->setFont(tf);
        title->setWordWrap(true);
        title->setObjectName(QStringLiteral("title"));
        auto* message = new QLabel(r.message, this);
        QFont mf = message->font();
        mf.setPixelSize(12);
        message->setFont(mf);
        message->setWordWrap(true);
        message->setObjectName(QStringLiteral("message"));
        QPalette mp = message->palette();
        mp.setColor(QPalette::WindowText, QColor(90, 90, 96));
        message->setPalette(mp);
        texts->addWidget(title);
        texts->addWidget(message);
        top->addLayout(texts, 1);
        outer->addLayout(top);

        auto* bottom = new QHBoxLayout();
        auto* footer = new QLabel(AppInfo::name + QStringLiteral(" \u00B7 AI agent request"), this);
        QFont ff = footer->font();
        ff.setPixelSize(10);
        footer->setFont(ff);
        footer->setWordWrap(true); // three buttons leave it little room
        QPalette fp = footer->palette();
        fp.setColor(QPalette::WindowText, QColor(140, 140, 146));
        footer->setPalette(fp);
        bottom->addWidget(footer);
        bottom->addStretch(1);
        addButton(bottom, QStringLiteral("Don't Allow"), Choice::deny, false);
        if (r.alwaysTitle) addButton(bottom, *r.alwaysTitle, Choice::allowAlways, false);
        addButton(bottom, r.allowTitle, Choice::allowOnce, true);
        outer->addLayout(bottom);

        setFixedHeight(std::max(kMinHeight, heightForWidth(kWidth) > 0 ? heightForWidth(kWidth)
                                                                       : outer->totalSizeHint().height()));
    }

    // Centred, 24 pt below the top of the visible area of the screen under the pointer.
    void present() {
        QScreen* screen = Coords::screenUnderMouse();
        const QRect vis = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
        move(vis.x() + vis.width() / 2 - width() / 2, vis.y() + kFromTop);
        OwnWindows::hideFromAgents(this);
        show();
        raise();
    }

    void answer(Choice c) {
        if (m_onChoice) m_onChoice(c);
    }

protected:
    void keyPressEvent(QKeyEvent* e) override {
        // Esc refuses; Return answers nothing.
        if (e->key() == Qt::Key_Escape) answer(Choice::deny);
        else e->ignore();
    }

    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
        p.fillPath(path, QColor(246, 246, 248));
        p.setPen(QPen(QColor(0, 0, 0, 20), 1));
        p.drawPath(path);
    }

    void resizeEvent(QResizeEvent*) override {
        // No compositor: cut the rounded corners out of the window itself.
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 14, 14);
        setMask(QRegion(path.toFillPolygon().toPolygon()));
    }

private:
    void addButton(QHBoxLayout* row, const QString& text, Choice choice, bool prominent) {
        auto* b = new QPushButton(labelText(text), this);
        // A user typing elsewhere must never press a button by accident.
        b->setFocusPolicy(Qt::NoFocus);
        b->setAutoDefault(false);
        b->setDefault(false);
        b->setObjectName(choice == Choice::deny ? QStringLiteral("deny")
                         : choice == Choice::allowAlways ? QStringLiteral("allowAlways")
                                                         : QStringLiteral("allowOnce"));
        if (prominent)
            b->setStyleSheet(QStringLiteral("QPushButton{background:#2f6fe4;color:white;border-radius:6px;"
                                            "padding:4px 12px;} QPushButton:pressed{background:#2559bb;}"));
        connect(b, &QPushButton::clicked, this, [this, choice] { answer(choice); });
        row->addWidget(b);
    }

    std::function<void(Choice)> m_onChoice;
};

struct Pending {
    Request request;
    std::function<void(Choice)> resume;
};

std::deque<Pending> g_queue;
QPointer<PromptPanel> g_panel;
Responder g_responder;

void showNextIfIdle() {
    if (g_panel || g_queue.empty()) return;
    Pending next = std::move(g_queue.front());
    g_queue.pop_front();
    auto answered = std::make_shared<bool>(false);
    auto resume = next.resume;
    auto finish = [answered, resume](Choice c) {
        if (*answered) return;
        *answered = true;
        QPointer<PromptPanel> panel = g_panel;
        g_panel = nullptr;
        detach([](QPointer<PromptPanel> panel, std::function<void(Choice)> resume, Choice c) -> QCoro::Task<> {
            // What the answer leads to may capture the screen at once: the
            // windows the panel covered are drawn again first.
            if (panel && panel->isVisible()) {
                QCoro::Task<> uncovering = ScreenSource::current().uncover(quint32(panel->winId()));
                try {
                    co_await uncovering;
                } catch (const std::exception& e) {
                    qWarning("Framelux: the prompt's place was not drawn again: %s", e.what()); // the answer still goes
                }
            }
            if (panel) {
                panel->hide();
                panel->deleteLater();
            }
            resume(c);
            showNextIfIdle();
        }(panel, resume, c));
    };
    g_panel = new PromptPanel(next.request, finish);
    g_panel->present();
    Sounds::play(Sounds::Sound::tink);
    Clock::current().runLater(timeoutMs(), [finish] { finish(Choice::deny); });
}

// Suspends until resume() is called with the answer.
struct ChoiceAwaiter {
    std::shared_ptr<std::optional<Choice>> result = std::make_shared<std::optional<Choice>>();
    std::shared_ptr<std::coroutine_handle<>> waiter = std::make_shared<std::coroutine_handle<>>();
    bool await_ready() const noexcept { return result->has_value(); }
    void await_suspend(std::coroutine_handle<> h) noexcept { *waiter = h; }
    Choice await_resume() const noexcept { return **result; }
};

} // namespace

QCoro::Task<Choice> ask(Request request) {
    if (g_responder) co_return co_await g_responder(request);
    ChoiceAwaiter awaiter;
    auto result = awaiter.result;
    auto waiter = awaiter.waiter;
    g_queue.push_back({std::move(request), [result, waiter](Choice c) {
                           *result = c;
                           if (*waiter) (*waiter).resume();
                       }});
    showNextIfIdle();
    co_return co_await awaiter;
}

QWidget* currentPanel() { return g_panel; }
int queuedCount() { return int(g_queue.size()); }
void setResponder(Responder responder) { g_responder = std::move(responder); }

} // namespace AgentPrompt
