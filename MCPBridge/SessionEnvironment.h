#pragma once
// MCP client apps start the bridge with almost no environment (HOME, PATH,
// USER and little else). The running Framelux records the variables of the
// user's session in ~/.config/Framelux/launch-environment; the bridge uses
// them to find the agent socket and to start Framelux on the right display.
// The bridge's own value of a variable always wins over the recorded one.
//
// The file is plain "NAME=value" lines. It is read as untrusted input: it
// must be a regular file of ours that nobody else can write, only the known
// names below are taken, and values are never executed.

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class SessionEnvironment {
public:
    // The variables Framelux records (the same list as the application's).
    static std::span<const std::string_view> knownNames();
    // Whether value is acceptable for name: short, printable, and absolute
    // for the variables that name folders or files.
    static bool acceptable(std::string_view name, std::string_view value);

    // Reads the recorded file at its usual place (when there is one).
    static SessionEnvironment load();
    // Reads the recorded file at path; a missing or unsafe file records nothing.
    static SessionEnvironment fromFile(const std::string& path);
    // Where Framelux records the session: $XDG_CONFIG_HOME/Framelux or
    // ~/.config/Framelux, file "launch-environment".
    static std::string recordPath();

    // The bridge's own value when it has one, else the recorded one.
    std::optional<std::string> value(std::string_view name) const;
    // The user's home folder.
    std::string home() const;
    // The environment for Framelux: the bridge's own, plus every recorded
    // variable that the bridge itself lacks.
    std::vector<std::string> forChild() const;

    const std::map<std::string, std::string>& recorded() const { return m_recorded; }

private:
    std::map<std::string, std::string> m_recorded;
};
