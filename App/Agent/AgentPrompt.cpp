#include "Agent/AgentPrompt.h"

#include "AppInfo.h"
#include "Main/Brand.h"
#include "Platform/Appearance.h"
#include "Platform/Clock.h"
#include "Platform/FloatingWindows.h"
#include "Platform/Displays.h"
#include "Platform/ScreenSource.h"
#include "Platform/Task.h"
#include "Platform/Sounds.h"
#include "Base/Coords.h"
#include "Platform/LabelText.h"

#include <QCoreApplication>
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
#include <algorithm>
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
        setAttribute(Qt::WA_DeleteOnClose);
        // The panel takes the keyboard (Esc answers it); its buttons never
        // take focus, so Space or Tab press nothing by accident.
        setFocusPolicy(Qt::StrongFocus);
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
        m_title = title;
        auto* message = new QLabel(r.message, this);
        QFont mf = message->font();
        mf.setPixelSize(12);
        message->setFont(mf);
        message->setWordWrap(true);
        message->setObjectName(QStringLiteral("message"));
        m_message = message;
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
        footer->setObjectName(QStringLiteral("footer"));
        m_footer = footer;
        bottom->addWidget(footer);
        bottom->addStretch(1);
        addButton(bottom, QStringLiteral("Don't Allow"), Choice::deny);
        if (r.alwaysTitle) addButton(bottom, *r.alwaysTitle, Choice::allowAlways);
        addButton(bottom, r.allowTitle, Choice::allowOnce); // the prominent one
        outer->addLayout(bottom);
        restyle();
        // Drawn in the appearance of the moment, and again when it changes.
        Appearance::repaintOnChange(this, [this] { restyle(); });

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
        m_keyboard = FloatingWindows::takeKeyboard(this);
    }

    // Gives the keyboard back to the window that had it, if the panel still holds it.
    void returnKeyboard() { FloatingWindows::returnKeyboard(this, m_keyboard); }

    void answer(Choice c) {
        if (m_onChoice) m_onChoice(c);
    }

protected:
    void keyPressEvent(QKeyEvent* e) override {
        // Esc refuses. Return and Enter answer nothing: a user typing in
        // another app as the panel appears must never allow an agent.
        if (e->key() == Qt::Key_Escape) {
            answer(Choice::deny);
        } else if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
            e->accept();
        } else {
            e->ignore();
        }
    }

    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool dark = Brand::isDark();
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
        p.fillPath(path, background(dark));
        p.setPen(QPen(Brand::withOpacity(Brand::primary(dark), dark ? 0.16 : 0.08), 1));
        p.drawPath(path);
    }

    void resizeEvent(QResizeEvent*) override {
        // No compositor: cut the rounded corners out of the window itself.
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 14, 14);
        setMask(QRegion(path.toFillPolygon().toPolygon()));
    }

private:
    static QColor background(bool dark) { return dark ? QColor(40, 40, 46) : QColor(246, 246, 248); }

    // Texts and buttons in the colours of the appearance in use.
    void restyle() {
        const bool dark = Brand::isDark();
        const auto tone = [](QLabel* label, const QColor& color) {
            QPalette pal = label->palette();
            pal.setColor(QPalette::WindowText, color);
            label->setPalette(pal);
        };
        tone(m_title, Brand::primary(dark));
        // The explanation of a security question reads clearly: darker than
        // the usual secondary text.
        tone(m_message, Brand::withOpacity(Brand::primary(dark), dark ? 0.72 : 0.68));
        tone(m_footer, Brand::withOpacity(Brand::primary(dark), dark ? 0.4 : 0.35));
        const QColor text = Brand::primary(dark);
        const QColor plain = Brand::withOpacity(text, dark ? 0.14 : 0.07);
        const QColor pressed = Brand::withOpacity(text, dark ? 0.24 : 0.14);
        const QColor edge = Brand::withOpacity(text, dark ? 0.2 : 0.15);
        const auto css = [](const QColor& c) { return c.name(QColor::HexArgb); };
        const QString plainSheet = QStringLiteral("QPushButton{background:%1;color:%2;border:1px solid %3;"
                                                  "border-radius:6px;padding:4px 12px;}"
                                                  "QPushButton:pressed{background:%4;}")
                                       .arg(css(plain), css(text), css(edge), css(pressed));
        const QString prominentSheet = QStringLiteral("QPushButton{background:#2f6fe4;color:white;border:none;"
                                                      "border-radius:6px;padding:5px 13px;}"
                                                      "QPushButton:pressed{background:#2559bb;}");
        for (QPushButton* b : findChildren<QPushButton*>())
            b->setStyleSheet(b->objectName() == QLatin1String("allowOnce") ? prominentSheet : plainSheet);
    }

    void addButton(QHBoxLayout* row, const QString& text, Choice choice) {
        auto* b = new QPushButton(labelText(text), this);
        // A user typing elsewhere must never press a button by accident.
        b->setFocusPolicy(Qt::NoFocus);
        b->setAutoDefault(false);
        b->setDefault(false);
        b->setObjectName(choice == Choice::deny ? QStringLiteral("deny")
                         : choice == Choice::allowAlways ? QStringLiteral("allowAlways")
                                                         : QStringLiteral("allowOnce"));
        connect(b, &QPushButton::clicked, this, [this, choice] { answer(choice); });
        row->addWidget(b);
    }

    std::function<void(Choice)> m_onChoice;
    QLabel* m_title = nullptr;
    QLabel* m_message = nullptr;
    QLabel* m_footer = nullptr;
    FloatingWindows::KeyboardLoan m_keyboard;
};

// One request: waiting in the queue, then on screen until its answer.
struct Pending {
    Request request;
    std::function<void(Choice)> resume;
    // Set while its panel is on screen: answers it (once).
    std::shared_ptr<std::function<void(Choice)>> answer = std::make_shared<std::function<void(Choice)>>();
};

std::deque<Pending> g_queue;
QPointer<PromptPanel> g_panel;
Responder g_responder;

// The asker has gone: the request leaves the queue, or its panel closes,
// as refused.
void withdraw(const std::shared_ptr<std::function<void(Choice)>>& answer) {
    const auto queued = std::find_if(g_queue.begin(), g_queue.end(), [&](const Pending& p) { return p.answer == answer; });
    if (queued != g_queue.end()) {
        const std::function<void(Choice)> resume = queued->resume;
        g_queue.erase(queued);
        resume(Choice::deny);
        return;
    }
    if (const std::function<void(Choice)> shown = *answer) {
        qInfo("Framelux: the agent's question on screen is withdrawn: its client has gone");
        shown(Choice::deny);
    }
}

void showNextIfIdle() {
    if (g_panel || g_queue.empty()) return;
    Pending next = std::move(g_queue.front());
    g_queue.pop_front();
    auto answered = std::make_shared<bool>(false);
    auto resume = next.resume;
    // The slot keeps the answer while the panel is up; the answer lets it go.
    auto slot = next.answer;
    auto finish = [answered, resume, slot](Choice c) {
        if (*answered) return;
        *answered = true;
        *slot = nullptr; // never the copy running here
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
                panel->returnKeyboard();
                panel->hide();
                panel->deleteLater();
            }
            resume(c);
            showNextIfIdle();
        }(panel, resume, c));
    };
    *slot = finish;
    qInfo("Framelux: an agent asks: %s", qPrintable(next.request.title));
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

QCoro::Task<Choice> ask(Request request, CancellationToken cancellation) {
    if (cancellation.isCancelled()) co_return Choice::deny;
    if (g_responder) co_return co_await g_responder(request);
    ChoiceAwaiter awaiter;
    auto result = awaiter.result;
    auto waiter = awaiter.waiter;
    Pending pending{std::move(request), [result, waiter](Choice c) {
                        if (result->has_value()) return;
                        *result = c;
                        if (*waiter) (*waiter).resume();
                    }};
    std::weak_ptr<std::function<void(Choice)>> answer = pending.answer;
    g_queue.push_back(std::move(pending));
    // The token may fire on another thread: the withdrawal runs on this one.
    cancellation.onCancel([answer] {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [answer] {
            if (const auto slot = answer.lock()) withdraw(slot);
        }, Qt::QueuedConnection);
    });
    showNextIfIdle();
    co_return co_await awaiter;
}

QWidget* currentPanel() { return g_panel; }
int queuedCount() { return int(g_queue.size()); }
void setResponder(Responder responder) { g_responder = std::move(responder); }

} // namespace AgentPrompt
