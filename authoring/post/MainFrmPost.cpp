// File > Post Processing...: the post-production editor over the open project.
#include "MainFrm.h"

#include "ClipBuilder.h"
#include "FFMPEG.h"
#include "PostHost.h"
#include "ShellDialogs.h"

#include <QLineEdit>

namespace {

// The editor's view of the main window.
class MainFrmPostHost : public PostHost {
public:
    // Takes closures for the calls that reach private parts of MainFrm, so this class needs no
    // friendship with it.
    MainFrmPostHost(std::function<QString()> concat, const MainFrm& window,
        std::function<std::unique_ptr<ClipBuilder>()> builders, std::function<void(const QString&)> setPost,
        std::function<void(const QString&)> console)
        : concat_(std::move(concat))
        , window_(window)
        , builders_(std::move(builders))
        , setPost_(std::move(setPost))
        , console_(std::move(console))
    {
    }
    QString GetConcatXML() override { return concat_(); }
    QString LoadGlobalSetting(const QString& key, const QString& defaultValue) const override
    {
        return window_.LoadGlobalSetting(key, defaultValue);
    }
    // Null when the services carry no builder factory; the editor's preview tests for that and
    // tells the user.
    std::unique_ptr<ClipBuilder> newClipBuilder() override { return builders_ ? builders_() : nullptr; }
    void SetPost(const QString& xml) override { setPost_(xml); }
    void SetConsoleCommand(const QString& text) override { console_(text); }

private:
    std::function<QString()> concat_;
    // A reference, so this object must not outlive the window.
    const MainFrm& window_;
    std::function<std::unique_ptr<ClipBuilder>()> builders_;
    std::function<void(const QString&)> setPost_;
    std::function<void(const QString&)> console_;
};

} // namespace

void MainFrm::menuFilePost_Click()
{
    // Each call fetches the concatenation afresh instead of keeping a copy from the moment of
    // opening.
    MainFrmPostHost host([this] { return build_->GetConcatXML(); }, *this, services_.clipBuilders,
        [this](const QString& xml) { SetPost(xml); },
        [this](const QString& text) { commandConsole().cmdBox()->setText(text); });
    // The host is a local, so the editor must have finished with it when ShowPost returns.
    const short accepted = services_.dialogs->ShowPost(
        this, host, build_->GetConcatXML(), build_->GetSequenceXML(0), project_.post, project_.sync);
    // Post stores 1 for OK and 2 for Cancel; other answers leave the modified flag alone.
    if (accepted == 1)
        SetModified(true);
}
