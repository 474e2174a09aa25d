#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

#include <Alert.h>
#include <Application.h>
#include <OS.h>
#include <String.h>

#include "GuiLock.h"

namespace {

const int32 kPending = -2;


// What an alert shows, copied: an asynchronous alert is deleted as soon as
// Go(NULL) returns.
struct AlertContent {
	BString title;
	BString text;
	std::vector<BString> labels;
	alert_type type;
	int32 escapeButton;
};


struct PendingAlert {
	std::mutex answerLock;
	std::condition_variable answered;
	int32 result = kPending; // guarded by answerLock
	Fl_Window* window = nullptr; // main thread only; deleted through FLTK
};


class AlertIcon : public Fl_Widget {
public:
	AlertIcon(int x, int y, alert_type type)
	    : Fl_Widget(x, y, 32, 32)
	    , type(type)
	{
	}


	void draw() override
	{
		const char* mark = nullptr;
		switch (type) {
		case B_INFO_ALERT:
			fl_color(fl_rgb_color(48, 96, 200));
			fl_pie(x(), y(), w(), h(), 0, 360);
			mark = "i";
			break;
		case B_IDEA_ALERT:
			fl_color(fl_rgb_color(230, 190, 30));
			fl_pie(x(), y(), w(), h(), 0, 360);
			mark = "?";
			break;
		case B_WARNING_ALERT:
			fl_color(fl_rgb_color(240, 190, 20));
			fl_polygon(x() + w() / 2, y(), x() + w(), y() + h() - 1, x(), y() + h() - 1);
			mark = "!";
			break;
		case B_STOP_ALERT:
			fl_color(fl_rgb_color(200, 30, 30));
			fl_pie(x(), y(), w(), h(), 0, 360);
			mark = "!";
			break;
		case B_EMPTY_ALERT:
			return;
		}
		fl_color(type == B_WARNING_ALERT ? FL_BLACK : FL_WHITE);
		fl_font(FL_HELVETICA_BOLD, 20);
		fl_draw(mark, x(), y() + 4, w(), h() - 4, FL_ALIGN_CENTER);
	}

private:
	alert_type type;
};


class FltkPresenter : public BAlertPresenter {
public:
	int32 Present(const BAlert& alert, bool synchronous) override;
	void CancelAll();

private:
	static void Open(const std::shared_ptr<PendingAlert>& pending, const AlertContent& content);
	static int32 WaitOnMainThread(PendingAlert& pending);
	void Answer(const std::shared_ptr<PendingAlert>& pending, int32 index);
	void Forget(const std::shared_ptr<PendingAlert>& pending);

	struct Button {
		FltkPresenter* presenter;
		std::shared_ptr<PendingAlert> pending;
		int32 index;
		int32 escapeIndex = -1; // the window's: what Escape presses
	};
	static void Pressed(Fl_Widget* widget, void* data);
	static void Closed(Fl_Widget* widget, void* data);

	std::mutex alertsLock;
	std::vector<std::shared_ptr<PendingAlert>> alerts; // guarded by alertsLock
};


FltkPresenter&
Presenter()
{
	static FltkPresenter* presenter = new FltkPresenter;
	return *presenter;
}


int32
ResultOf(PendingAlert& pending)
{
	std::lock_guard<std::mutex> guard(pending.answerLock);
	return pending.result;
}


// A small window of our own: the icon, the text wrapped beside it, the
// buttons along the bottom, the last one answering Enter. Closing it is
// pressing that last button; Escape presses the cancel button.
class AlertWindow : public Fl_Window {
public:
	AlertWindow(int w, int h)
	    : Fl_Window(w, h)
	{
	}

	// One per button and one for the close box; deleted with the window.
	std::vector<std::unique_ptr<void, void (*)(void*)>> callbacks;
};


int32
FltkPresenter::Present(const BAlert& alert, bool synchronous)
{
	AlertContent content;
	content.title = alert.Title();
	content.text = alert.Text();
	for (int32 i = 0; i < alert.CountButtons(); i++)
		content.labels.push_back(alert.ButtonLabel(i));
	if (content.labels.empty())
		content.labels.push_back("OK");
	content.type = alert.Type();
	content.escapeButton = alert.CountButtons() == 0 ? 0 : alert.EscapeButton();

	// The application is going: nobody would see it.
	if (BPrivate::IsApplicationQuitting())
		return synchronous ? -1 : 0;

	auto pending = std::make_shared<PendingAlert>();
	{
		std::lock_guard<std::mutex> guard(alertsLock);
		alerts.push_back(pending);
	}
	if (BPrivate::IsMainThread()) {
		Open(pending, content);
		return synchronous ? WaitOnMainThread(*pending) : 0;
	}

	auto open = [pending, content] { Open(pending, content); };
	status_t status
	        = synchronous ? BPrivate::RunOnMainThread(open) : BPrivate::PostToMainThread(open);
	if (status != B_OK) {
		// No main loop runs (any more): say it where it can still be read.
		fprintf(stderr, "alert %s: %s\n", content.title.String(), content.text.String());
		Forget(pending);
		return synchronous ? -1 : 0;
	}
	if (!synchronous)
		return 0;

	// Other windows go on: this thread waits without the GUI lock.
	BBlockingWait wait;
	std::unique_lock<std::mutex> guard(pending->answerLock);
	pending->answered.wait(guard, [&pending] { return pending->result != kPending; });
	return pending->result;
}


void
FltkPresenter::Open(const std::shared_ptr<PendingAlert>& pending, const AlertContent& content)
{
	BPrivate::GuiLock lock;
	if (ResultOf(*pending) != kPending)
		return; // cancelled before the main loop came to it

	const int margin = 10;
	const int textLeft = 52;
	const int width = 330;
	const int buttonHeight = 24;
	fl_font(FL_HELVETICA, 12);
	int textWidth = width - textLeft - margin;
	int textHeight = 0;
	fl_measure(content.text.String(), textWidth, textHeight, 0);
	textWidth = width - textLeft - margin;
	int buttonsTop = margin + std::max(textHeight, 32) + 14;
	int height = buttonsTop + buttonHeight + margin;

	Fl_Group::current(nullptr);
	AlertWindow* window = new AlertWindow(width, height);
	window->end();
	window->copy_label(content.title.String());
	// Alerts open together (a window's and a session's) step down and right
	// so that none hides another.
	static int cascade = 0;
	cascade = (cascade + 1) % 8;
	window->position((Fl::w() - width) / 2 + 24 * cascade,
	        std::max(20, (Fl::h() - height) / 3 + 24 * cascade));

	AlertIcon* icon = new AlertIcon(margin, margin, content.type);
	window->add(icon);
	Fl_Box* text = new Fl_Box(textLeft, margin, textWidth, std::max(textHeight, 32));
	text->box(FL_NO_BOX);
	text->labelsize(12);
	text->align(FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
	text->copy_label(content.text.String());
	window->add(text);

	FltkPresenter* presenter = &Presenter();
	auto release = [](void* data) { delete static_cast<Button*>(data); };
	int right = width - margin;
	int32 count = int32(content.labels.size());
	for (int32 index = count - 1; index >= 0; index--) {
		const char* label = content.labels[index].String();
		fl_font(FL_HELVETICA, 12);
		int buttonWidth = std::max(75, int(fl_width(label)) + 24);
		Fl_Button* button;
		if (index == count - 1)
			button = new Fl_Return_Button(
			        right - buttonWidth, buttonsTop, buttonWidth, buttonHeight);
		else
			button = new Fl_Button(right - buttonWidth, buttonsTop, buttonWidth, buttonHeight);
		button->copy_label(label);
		button->labelsize(12);
		Button* data = new Button { presenter, pending, index };
		window->callbacks.emplace_back(data, release);
		button->callback(&Pressed, data);
		window->add(button);
		right -= buttonWidth + margin;
	}
	Button* closing = new Button { presenter, pending, count - 1, content.escapeButton };
	window->callbacks.emplace_back(closing, release);
	window->callback(&Closed, closing);

	pending->window = window;
	window->show();
}


void
FltkPresenter::Pressed(Fl_Widget*, void* data)
{
	Button* button = static_cast<Button*>(data);
	// Copied: answering deletes the window, and with it this callback data.
	std::shared_ptr<PendingAlert> pending = button->pending;
	button->presenter->Answer(pending, button->index);
}


// FLTK calls the window's callback for its close box, which presses the last
// button, and for an Escape no button took, which presses the cancel button.
void
FltkPresenter::Closed(Fl_Widget*, void* data)
{
	Button* button = static_cast<Button*>(data);
	int32 index = button->index;
	if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape)
		index = button->escapeIndex;
	if (index < 0)
		return;
	std::shared_ptr<PendingAlert> pending = button->pending;
	button->presenter->Answer(pending, index);
}


int32
FltkPresenter::WaitOnMainThread(PendingAlert& pending)
{
	// A nested loop of FLTK's events and the main-thread steps (no
	// application messages) at GUI lock depth exactly 1, so the other
	// threads can take the lock while FLTK waits.
	int32 depth = BPrivate::GuiLockDepth();
	for (int32 i = depth; i < 1; i++)
		BPrivate::LockGui();
	for (int32 i = depth; i > 1; i--)
		BPrivate::UnlockGui();
	while (ResultOf(pending) == kPending) {
		Fl::wait(1e20);
		BPrivate::RunMainThreadSteps();
	}
	for (int32 i = depth; i > 1; i--)
		BPrivate::LockGui();
	for (int32 i = depth; i < 1; i++)
		BPrivate::UnlockGui();
	return ResultOf(pending);
}


// Main thread only.
void
FltkPresenter::Answer(const std::shared_ptr<PendingAlert>& pending, int32 index)
{
	{
		std::lock_guard<std::mutex> guard(pending->answerLock);
		if (pending->result == kPending)
			pending->result = index;
		pending->answered.notify_all();
	}
	if (pending->window != nullptr) {
		pending->window->hide();
		Fl::delete_widget(pending->window);
		pending->window = nullptr;
	}
	Forget(pending);
}


void
FltkPresenter::Forget(const std::shared_ptr<PendingAlert>& pending)
{
	std::lock_guard<std::mutex> guard(alertsLock);
	alerts.erase(std::remove(alerts.begin(), alerts.end(), pending), alerts.end());
}


void
FltkPresenter::CancelAll()
{
	std::vector<std::shared_ptr<PendingAlert>> open;
	{
		std::lock_guard<std::mutex> guard(alertsLock);
		open = alerts;
	}
	for (const auto& pending : open) {
		std::lock_guard<std::mutex> guard(pending->answerLock);
		if (pending->result == kPending)
			pending->result = -1;
		pending->answered.notify_all();
	}
	// The windows themselves close on the main thread.
	auto close = [this, open] {
		BPrivate::GuiLock lock;
		for (const auto& pending : open)
			Answer(pending, -1);
	};
	if (BPrivate::IsMainThread())
		close();
	else
		BPrivate::PostToMainThread(close);
	BPrivate::WakeMainLoop();
}

} // namespace


BAlertPresenter*
BPrivate::FltkAlertPresenter()
{
	return &Presenter();
}


void
BPrivate::CancelPendingAlerts()
{
	Presenter().CancelAll();
}
