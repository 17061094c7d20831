#include "sound/winmm/winmm_layer.h"

#include "sound/settings.h"
#include "sound/winmm/winmm_api.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <vector>

namespace {

constexpr int failed = -1;

// The sound mapper's driver messages (mmddk.h, which mingw-w64 does not carry these in).
constexpr UINT drvm_mapper_preferred_get = 0x2015;
constexpr UINT drvm_mapper_preferred_set = 0x2016;

// Every mixer call names its mixer by an open handle.
constexpr DWORD by_handle = MIXER_OBJECTF_HMIXER;

struct wave_device {
    bool listed = false; // its capability query answered
    sound_wave_caps caps{};
};

template <typename Caps>
void copy_caps(const Caps &from, sound_wave_caps &to)
{
    std::snprintf(to.name, sizeof to.name, "%s", from.szPname);
    to.channels = from.wChannels;
}

const char *direction_name(sound_direction direction)
{
    return direction == sound_direction::input ? "wave-in" : "wave-out";
}

class winmm_layer final : public sound_layer {
public:
    explicit winmm_layer(const winmm_api &api) : api_(api) {}
    ~winmm_layer() override
    {
        for (const auto &[handle, mixer] : open_mixers_)
            api_.mixerClose(mixer);
    }
    winmm_layer(const winmm_layer &) = delete;
    winmm_layer &operator=(const winmm_layer &) = delete;

    void read_devices();
    void read_mapper_name();

    // PortAudio's MME host lists every wave device by itself, in the order WinMM gives them now:
    // the layer reads them again so that its ids stay those of the engine's start.
    int prepare_engine_start() override
    {
        read_devices();
        return 0;
    }

    uint32_t wave_device_count(sound_direction direction) override
    {
        std::lock_guard guard(mutex_);
        return static_cast<uint32_t>(devices(direction).size());
    }

    int wave_device_caps(sound_direction direction, uint32_t id, sound_wave_caps &caps) override
    {
        std::lock_guard guard(mutex_);
        const std::vector<wave_device> &list = devices(direction);
        if (id >= list.size() || !list[id].listed)
            return failed;
        caps = list[id].caps;
        return 0;
    }

    // The MME host names a device by its product name, as the capability query gave it.
    bool wave_device_engine_name(sound_direction direction, uint32_t id, char *name, int name_bytes) override
    {
        sound_wave_caps caps{};
        if (wave_device_caps(direction, id, caps) != 0 || name_bytes <= 0)
            return false;
        std::snprintf(name, static_cast<size_t>(name_bytes), "%s", caps.name);
        return true;
    }

    // Read once, at the start: the text must live as long as the layer.
    const char *mapper_name() override { return mapper_name_; }

    int preferred_device(sound_direction direction, uint32_t &id) override
    {
        DWORD preferred = WAVE_MAPPER;
        DWORD status_flags = 0;
        const MMRESULT result =
            direction == sound_direction::input
                ? api_.waveInMessage(reinterpret_cast<HWAVEIN>(WAVE_MAPPER), drvm_mapper_preferred_get,
                                     reinterpret_cast<DWORD_PTR>(&preferred), reinterpret_cast<DWORD_PTR>(&status_flags))
                : api_.waveOutMessage(reinterpret_cast<HWAVEOUT>(WAVE_MAPPER), drvm_mapper_preferred_get,
                                      reinterpret_cast<DWORD_PTR>(&preferred),
                                      reinterpret_cast<DWORD_PTR>(&status_flags));
        if (result != MMSYSERR_NOERROR)
            return failed;
        id = preferred;
        return 0;
    }

    // A sound mapper that refuses the change (Wine's answers MMSYSERR_NOTSUPPORTED) is a failure,
    // said in the log once until the answer changes.
    int set_preferred_device(sound_direction direction, uint32_t id) override
    {
        const MMRESULT result =
            direction == sound_direction::input
                ? api_.waveInMessage(reinterpret_cast<HWAVEIN>(WAVE_MAPPER), drvm_mapper_preferred_set, id, 0)
                : api_.waveOutMessage(reinterpret_cast<HWAVEOUT>(WAVE_MAPPER), drvm_mapper_preferred_set, id, 0);
        std::string refused;
        if (result != MMSYSERR_NOERROR) {
            char text[160];
            std::snprintf(text, sizeof text,
                          "the sound mapper did not make %s device %u the preferred one (WinMM result %u)",
                          direction_name(direction), id, result);
            refused = text;
        }
        sound_log_on_change(std::string("preferred ") + direction_name(direction), refused);
        return result == MMSYSERR_NOERROR ? 0 : failed;
    }

    int mixer_get_id(uint32_t object_id, uint32_t flags, uint32_t &mixer_id) override
    {
        UINT id = 0;
        if (api_.mixerGetID(reinterpret_cast<HMIXEROBJ>(static_cast<UINT_PTR>(object_id)), &id, flags) !=
            MMSYSERR_NOERROR)
            return failed;
        mixer_id = id;
        return 0;
    }

    // The library never asks for change notifications, so a mixer opens without a callback: a
    // CALLBACK_WINDOW with no window would only name a window that does not exist.
    int mixer_open(uint32_t mixer_id, uint32_t, sound_mixer_handle &handle) override
    {
        HMIXER mixer = nullptr;
        if (api_.mixerOpen(&mixer, mixer_id, 0, 0, 0) != MMSYSERR_NOERROR)
            return failed;
        // The layer's handles count up and are never handed out twice, so a stale handle cannot
        // reach a mixer the system opened later under the same HMIXER.
        std::lock_guard guard(mutex_);
        handle = ++last_handle_;
        open_mixers_[handle] = mixer;
        return 0;
    }

    int mixer_close(sound_mixer_handle handle) override
    {
        HMIXER mixer = nullptr;
        {
            std::lock_guard guard(mutex_);
            const auto open = open_mixers_.find(handle);
            if (open == open_mixers_.end())
                return failed;
            mixer = open->second;
            open_mixers_.erase(open);
        }
        return api_.mixerClose(mixer) == MMSYSERR_NOERROR ? 0 : failed;
    }

    int mixer_product_name(sound_mixer_handle handle, char (&name)[sound_name_bytes]) override
    {
        const HMIXER mixer = system_mixer(handle);
        MIXERCAPSA caps{};
        if (!mixer || api_.mixerGetDevCapsA(reinterpret_cast<UINT_PTR>(mixer), &caps, sizeof caps) != MMSYSERR_NOERROR)
            return failed;
        std::snprintf(name, sizeof name, "%s", caps.szPname);
        return 0;
    }

    int mixer_get_line_info(sound_mixer_handle handle, sound_line &line, uint32_t flags) override
    {
        const HMIXER mixer = system_mixer(handle);
        if (!mixer)
            return failed;
        MIXERLINEA system_line{};
        system_line.cbStruct = sizeof system_line;
        system_line.dwDestination = line.destination;
        system_line.dwSource = line.source;
        system_line.dwComponentType = line.component_type;
        if (api_.mixerGetLineInfoA(object(mixer), &system_line, flags | by_handle) != MMSYSERR_NOERROR)
            return failed;
        line.destination = system_line.dwDestination;
        line.source = system_line.dwSource;
        line.component_type = system_line.dwComponentType;
        line.line_id = system_line.dwLineID;
        line.connections = system_line.cConnections;
        std::snprintf(line.name, sizeof line.name, "%s", system_line.szName);
        return 0;
    }

    int mixer_get_line_control(sound_mixer_handle handle, uint32_t line_id, uint32_t control_type,
                               uint32_t &control_id) override
    {
        const HMIXER mixer = system_mixer(handle);
        if (!mixer)
            return failed;
        MIXERCONTROLA control{};
        control.cbStruct = sizeof control;
        MIXERLINECONTROLSA controls{};
        controls.cbStruct = sizeof controls;
        controls.dwLineID = line_id;
        controls.dwControlType = control_type;
        controls.cControls = 1;
        controls.cbmxctrl = sizeof control;
        controls.pamxctrl = &control;
        if (api_.mixerGetLineControlsA(object(mixer), &controls, MIXER_GETLINECONTROLSF_ONEBYTYPE | by_handle) !=
            MMSYSERR_NOERROR)
            return failed;
        control_id = control.dwControlID;
        return 0;
    }

    // Read into a buffer of the layer's own, so that a failed read leaves the caller's values as
    // they were. Wine answers success for a control whose value it does not keep (a wave-out
    // source line's volume, a capture volume) and fills nothing in: a value left as `unread`,
    // which no volume, switch or selector item can be, is a failed read, not a value.
    int mixer_get_values(sound_mixer_handle handle, uint32_t control_id, uint32_t items, uint32_t *values) override
    {
        static_assert(sizeof(MIXERCONTROLDETAILS_UNSIGNED) == sizeof(uint32_t) &&
                      sizeof(MIXERCONTROLDETAILS_BOOLEAN) == sizeof(uint32_t));
        constexpr uint32_t unread = 0xFFFFFFFF;
        std::vector<uint32_t> read(items > 0 ? items : 1, unread);
        if (!values || control_details(handle, control_id, items, sizeof(uint32_t), read.data(),
                                       MIXER_GETCONTROLDETAILSF_VALUE, false) != 0)
            return failed;
        for (const uint32_t value : read)
            if (value == unread)
                return failed;
        std::copy(read.begin(), read.end(), values);
        return 0;
    }

    int mixer_set_values(sound_mixer_handle handle, uint32_t control_id, uint32_t items,
                         const uint32_t *values) override
    {
        return control_details(handle, control_id, items, sizeof(uint32_t), const_cast<uint32_t *>(values),
                               MIXER_SETCONTROLDETAILSF_VALUE, true);
    }

    int mixer_get_list_texts(sound_mixer_handle handle, uint32_t control_id, uint32_t items,
                             sound_list_text *texts) override
    {
        if (items == 0 || !texts)
            return failed;
        std::vector<MIXERCONTROLDETAILS_LISTTEXTA> system_texts(items);
        if (control_details(handle, control_id, items, sizeof system_texts[0], system_texts.data(),
                            MIXER_GETCONTROLDETAILSF_LISTTEXT, false) != 0)
            return failed;
        for (uint32_t i = 0; i < items; ++i) {
            texts[i].param1 = system_texts[i].dwParam1;
            texts[i].param2 = system_texts[i].dwParam2;
            std::snprintf(texts[i].name, sizeof texts[i].name, "%s", system_texts[i].szName);
        }
        return 0;
    }

private:
    static HMIXEROBJ object(HMIXER mixer) { return reinterpret_cast<HMIXEROBJ>(mixer); }

    const std::vector<wave_device> &devices(sound_direction direction) const
    {
        return direction == sound_direction::input ? inputs_ : outputs_;
    }

    HMIXER system_mixer(sound_mixer_handle handle)
    {
        std::lock_guard guard(mutex_);
        const auto open = open_mixers_.find(handle);
        return open == open_mixers_.end() ? nullptr : open->second;
    }

    // One value per item (a selector's list) or one for all channels (items 0), as WinMM's
    // details: the caller's buffer holds `items` (at least one) entries of `entry_bytes`.
    int control_details(sound_mixer_handle handle, uint32_t control_id, uint32_t items, DWORD entry_bytes,
                        void *entries, DWORD flags, bool write)
    {
        const HMIXER mixer = system_mixer(handle);
        if (!mixer || !entries)
            return failed;
        MIXERCONTROLDETAILS details{};
        details.cbStruct = sizeof details;
        details.dwControlID = control_id;
        details.cChannels = 1;
        details.cMultipleItems = items;
        details.cbDetails = entry_bytes;
        details.paDetails = entries;
        const MMRESULT result = write ? api_.mixerSetControlDetails(object(mixer), &details, flags | by_handle)
                                      : api_.mixerGetControlDetailsA(object(mixer), &details, flags | by_handle);
        return result == MMSYSERR_NOERROR ? 0 : failed;
    }

    const winmm_api &api_;
    std::vector<wave_device> inputs_;
    std::vector<wave_device> outputs_;
    char mapper_name_[sound_name_bytes] = {}; // empty when the sound mapper cannot be asked

    std::mutex mutex_; // the device lists and the open mixers
    std::map<sound_mixer_handle, HMIXER> open_mixers_;
    sound_mixer_handle last_handle_ = 0;
};

void winmm_layer::read_devices()
{
    // The counts come first: the sound mapper answers its preferred-device question only once a
    // process has asked for them.
    std::vector<wave_device> inputs(api_.waveInGetNumDevs());
    std::vector<wave_device> outputs(api_.waveOutGetNumDevs());
    for (UINT id = 0; id < inputs.size(); ++id) {
        WAVEINCAPSA caps{};
        inputs[id].listed = api_.waveInGetDevCapsA(id, &caps, sizeof caps) == MMSYSERR_NOERROR;
        if (inputs[id].listed)
            copy_caps(caps, inputs[id].caps);
    }
    for (UINT id = 0; id < outputs.size(); ++id) {
        WAVEOUTCAPSA caps{};
        outputs[id].listed = api_.waveOutGetDevCapsA(id, &caps, sizeof caps) == MMSYSERR_NOERROR;
        if (outputs[id].listed)
            copy_caps(caps, outputs[id].caps);
    }
    std::lock_guard guard(mutex_);
    inputs_ = std::move(inputs);
    outputs_ = std::move(outputs);
}

void winmm_layer::read_mapper_name()
{
    // PortAudio names its sound-mapper entries after the mapper's own product name.
    WAVEOUTCAPSA mapper{};
    if (api_.waveOutGetDevCapsA(WAVE_MAPPER, &mapper, sizeof mapper) == MMSYSERR_NOERROR && mapper.szPname[0])
        std::snprintf(mapper_name_, sizeof mapper_name_, "%s", mapper.szPname);
}

} // namespace

std::shared_ptr<sound_layer> winmm_layer_on(const winmm_api &api, std::string &about)
{
    const auto layer = std::make_shared<winmm_layer>(api);
    layer->read_devices();
    layer->read_mapper_name();
    about = "WinMM lists " + std::to_string(layer->wave_device_count(sound_direction::input)) + " wave-in and " +
            std::to_string(layer->wave_device_count(sound_direction::output)) + " wave-out devices";
    return layer;
}

std::shared_ptr<sound_layer> winmm_layer_start(std::string &about)
{
    return winmm_layer_on(winmm_system_api(), about);
}
