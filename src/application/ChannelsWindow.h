#pragma once

// The song's channels, one row each: its number, the instrument it plays now, a light for
// its notes, and "Stumm" and "Solo"; beneath them the built-in synthesizer's volume.
// Shows and reports choices; what they do is the caller's.

#include <QWidget>

#include <array>
#include <functional>

class QCheckBox;
class QGridLayout;
class QLabel;
class QSlider;
class TChannelLight;

class TChannelsWindow : public QWidget {
public:
    static constexpr int ChannelCount = 16;

    explicit TChannelsWindow(QWidget* parent); // a tool window of the parent's

    // A row for each channel the song uses (0 to 15), none muted or soloed, program 0.
    void SetChannels(const std::array<bool, ChannelCount>& used);
    bool HasRow(int channel) const { return rows[Index(channel)].Name != nullptr; }
    // The program the channel plays from now on.
    void ShowProgram(int channel, int program);
    // A note began on the channel: its light flickers.
    void ShowNote(int channel);
    bool Lit(int channel) const;
    // 0 to 100.
    void SetVolume(int percent);

    // The user's choices: a channel (0 to 15) and its new state; the volume in percent.
    void SetOnMute(std::function<void(int, bool)> handler) { onMute = std::move(handler); }
    void SetOnSolo(std::function<void(int, bool)> handler) { onSolo = std::move(handler); }
    void SetOnVolume(std::function<void(int)> handler) { onVolume = std::move(handler); }

    // The row's parts, for tests; null where the channel has no row.
    QLabel* InstrumentLabel(int channel) const { return rows[Index(channel)].Name; }
    QCheckBox* MuteBox(int channel) const { return rows[Index(channel)].Mute; }
    QCheckBox* SoloBox(int channel) const { return rows[Index(channel)].Solo; }
    QSlider& VolumeSlider() const { return *volume; }

private:
    struct TRow {
        QLabel* Number = nullptr; // owned by the window, as are the others
        QLabel* Name = nullptr;
        TChannelLight* Light = nullptr;
        QCheckBox* Mute = nullptr;
        QCheckBox* Solo = nullptr;
    };

    static std::size_t Index(int channel) { return static_cast<std::size_t>(channel) & 15; }
    void AddRow(int channel, int line);
    void RemoveRows();

    QGridLayout* grid = nullptr;
    QSlider* volume = nullptr;
    std::array<TRow, ChannelCount> rows {};
    std::function<void(int, bool)> onMute;
    std::function<void(int, bool)> onSolo;
    std::function<void(int)> onVolume;
};
