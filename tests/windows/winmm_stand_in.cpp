#include "winmm_stand_in.h"

#include <cstdio>
#include <cstring>

namespace winmm_stand_in {
namespace {

system the_system;

constexpr UINT drvm_mapper_preferred_get = 0x2015;
constexpr UINT drvm_mapper_preferred_set = 0x2016;
constexpr DWORD object_type_mask = 0xF0000000;
constexpr uintptr_t first_handle = 0x4D00;

bool is_destination(const line &l)
{
    return l.component_type < 0x1000;
}

bool is_selector(const control &c)
{
    return c.type == MIXERCONTROL_CONTROLTYPE_MUX || c.type == MIXERCONTROL_CONTROLTYPE_MIXER;
}

// The mixer an object names under `flags`, as WinMM resolves it; null with the refusal in `result`.
mixer *resolve(HMIXEROBJ object, DWORD flags, MMRESULT &result)
{
    const uintptr_t value = reinterpret_cast<uintptr_t>(object);
    switch (flags & object_type_mask) {
    case MIXER_OBJECTF_HMIXER: {
        const uintptr_t index = value - first_handle;
        if (value < first_handle || index >= the_system.mixers.size() || the_system.open_count[index] == 0) {
            result = MMSYSERR_INVALHANDLE;
            return nullptr;
        }
        return &the_system.mixers[index];
    }
    case MIXER_OBJECTF_MIXER:
        if (value >= the_system.mixers.size()) {
            result = MMSYSERR_BADDEVICEID;
            return nullptr;
        }
        return &the_system.mixers[value];
    default:
        result = MMSYSERR_INVALFLAG;
        return nullptr;
    }
}

void copy_name(char *to, size_t bytes, const std::string &from)
{
    std::snprintf(to, bytes, "%s", from.c_str());
}

template <typename Caps>
MMRESULT device_caps(const std::vector<wave_device> &devices, UINT_PTR id, Caps *caps, UINT bytes)
{
    if (!caps || bytes < sizeof(Caps))
        return MMSYSERR_INVALPARAM;
    std::memset(caps, 0, sizeof(Caps));
    if (id == WAVE_MAPPER) {
        copy_name(caps->szPname, sizeof caps->szPname, "Stand-in Sound Mapper");
        caps->wChannels = 2;
        return MMSYSERR_NOERROR;
    }
    if (id >= devices.size())
        return MMSYSERR_BADDEVICEID;
    if (devices[id].caps_result != MMSYSERR_NOERROR)
        return devices[id].caps_result;
    copy_name(caps->szPname, sizeof caps->szPname, devices[id].name);
    caps->wChannels = devices[id].channels;
    return MMSYSERR_NOERROR;
}

MMRESULT mapper_message(bool input, UINT message, DWORD_PTR param1, DWORD_PTR param2)
{
    the_system.sent.push_back({input, message, param1, param2});
    DWORD &preferred = input ? the_system.preferred_input : the_system.preferred_output;
    if (message == drvm_mapper_preferred_get) {
        if (!param1 || !param2)
            return MMSYSERR_INVALPARAM;
        *reinterpret_cast<DWORD *>(param1) = preferred;
        *reinterpret_cast<DWORD *>(param2) = 0;
        return MMSYSERR_NOERROR;
    }
    if (message == drvm_mapper_preferred_set) {
        if (the_system.set_preferred_result != MMSYSERR_NOERROR)
            return the_system.set_preferred_result;
        if (param1 >= (input ? the_system.inputs : the_system.outputs).size())
            return MMSYSERR_BADDEVICEID;
        preferred = static_cast<DWORD>(param1);
        return MMSYSERR_NOERROR;
    }
    return MMSYSERR_NOTSUPPORTED;
}

UINT WINAPI wave_in_count()
{
    return static_cast<UINT>(the_system.inputs.size());
}

UINT WINAPI wave_out_count()
{
    return static_cast<UINT>(the_system.outputs.size());
}

MMRESULT WINAPI wave_in_caps(UINT_PTR id, LPWAVEINCAPSA caps, UINT bytes)
{
    return device_caps(the_system.inputs, id, caps, bytes);
}

MMRESULT WINAPI wave_out_caps(UINT_PTR id, LPWAVEOUTCAPSA caps, UINT bytes)
{
    return device_caps(the_system.outputs, id, caps, bytes);
}

MMRESULT WINAPI wave_in_message(HWAVEIN device, UINT message, DWORD_PTR param1, DWORD_PTR param2)
{
    if (device != reinterpret_cast<HWAVEIN>(WAVE_MAPPER))
        return MMSYSERR_INVALHANDLE;
    return mapper_message(true, message, param1, param2);
}

MMRESULT WINAPI wave_out_message(HWAVEOUT device, UINT message, DWORD_PTR param1, DWORD_PTR param2)
{
    if (device != reinterpret_cast<HWAVEOUT>(WAVE_MAPPER))
        return MMSYSERR_INVALHANDLE;
    return mapper_message(false, message, param1, param2);
}

MMRESULT WINAPI mixer_get_id(HMIXEROBJ object, UINT *mixer_id, DWORD flags)
{
    if (!mixer_id)
        return MMSYSERR_INVALPARAM;
    const uintptr_t id = reinterpret_cast<uintptr_t>(object);
    const std::vector<wave_device> *devices = nullptr;
    if ((flags & object_type_mask) == MIXER_OBJECTF_WAVEIN)
        devices = &the_system.inputs;
    else if ((flags & object_type_mask) == MIXER_OBJECTF_WAVEOUT)
        devices = &the_system.outputs;
    else
        return MMSYSERR_INVALFLAG;
    if (id >= devices->size())
        return MMSYSERR_BADDEVICEID;
    if ((*devices)[id].mixer >= the_system.mixers.size())
        return MMSYSERR_NODRIVER;
    *mixer_id = (*devices)[id].mixer;
    return MMSYSERR_NOERROR;
}

MMRESULT WINAPI mixer_open(LPHMIXER handle, UINT mixer_id, DWORD_PTR, DWORD_PTR, DWORD)
{
    if (!handle)
        return MMSYSERR_INVALPARAM;
    if (mixer_id >= the_system.mixers.size())
        return MMSYSERR_BADDEVICEID;
    ++the_system.open_count[mixer_id];
    *handle = reinterpret_cast<HMIXER>(first_handle + mixer_id);
    return MMSYSERR_NOERROR;
}

MMRESULT WINAPI mixer_close(HMIXER handle)
{
    MMRESULT result = MMSYSERR_NOERROR;
    const mixer *m = resolve(reinterpret_cast<HMIXEROBJ>(handle), MIXER_OBJECTF_HMIXER, result);
    if (!m)
        return result;
    --the_system.open_count[m - the_system.mixers.data()];
    return MMSYSERR_NOERROR;
}

MMRESULT WINAPI mixer_caps(UINT_PTR object, LPMIXERCAPSA caps, UINT bytes)
{
    if (!caps || bytes < sizeof *caps)
        return MMSYSERR_INVALPARAM;
    // An id or an open handle, as WinMM takes either here.
    MMRESULT result = MMSYSERR_NOERROR;
    const DWORD kind = object >= first_handle ? MIXER_OBJECTF_HMIXER : MIXER_OBJECTF_MIXER;
    const mixer *m = resolve(reinterpret_cast<HMIXEROBJ>(object), kind, result);
    if (!m)
        return result;
    std::memset(caps, 0, sizeof *caps);
    copy_name(caps->szPname, sizeof caps->szPname, m->name);
    return MMSYSERR_NOERROR;
}

void fill_line(const mixer &m, const line &l, MIXERLINEA &out)
{
    DWORD connections = 0;
    DWORD source = 0;
    for (const line &other : m.lines) {
        if (is_destination(other) || other.destination != l.destination)
            continue;
        if (&other == &l)
            source = connections;
        ++connections;
    }
    out.dwDestination = l.destination;
    out.dwSource = is_destination(l) ? 0 : source;
    out.dwLineID = l.line_id;
    out.dwComponentType = l.component_type;
    out.cConnections = is_destination(l) ? connections : 0;
    out.cControls = static_cast<DWORD>(l.controls.size());
    out.cChannels = 1;
    copy_name(out.szName, sizeof out.szName, l.name);
    copy_name(out.szShortName, sizeof out.szShortName, l.name);
}

MMRESULT WINAPI mixer_line_info(HMIXEROBJ object, LPMIXERLINEA out, DWORD flags)
{
    if (!out || out->cbStruct < sizeof *out)
        return MMSYSERR_INVALPARAM;
    MMRESULT result = MMSYSERR_NOERROR;
    const mixer *m = resolve(object, flags, result);
    if (!m)
        return result;
    const DWORD query = flags & MIXER_GETLINEINFOF_QUERYMASK;
    DWORD source_index = 0;
    for (const line &l : m->lines) {
        bool match = false;
        switch (query) {
        case MIXER_GETLINEINFOF_DESTINATION:
            match = is_destination(l) && l.destination == out->dwDestination;
            break;
        case MIXER_GETLINEINFOF_SOURCE:
            match = !is_destination(l) && l.destination == out->dwDestination && source_index++ == out->dwSource;
            break;
        case MIXER_GETLINEINFOF_LINEID:
            match = l.line_id == out->dwLineID;
            break;
        case MIXER_GETLINEINFOF_COMPONENTTYPE:
            match = l.component_type == out->dwComponentType;
            break;
        default:
            return MMSYSERR_INVALFLAG;
        }
        if (match) {
            fill_line(*m, l, *out);
            return MMSYSERR_NOERROR;
        }
    }
    return MIXERR_INVALLINE;
}

MMRESULT WINAPI mixer_line_controls(HMIXEROBJ object, LPMIXERLINECONTROLSA controls, DWORD flags)
{
    if (!controls || controls->cbStruct < sizeof *controls || controls->cbmxctrl < sizeof(MIXERCONTROLA) ||
        !controls->pamxctrl || controls->pamxctrl->cbStruct < sizeof(MIXERCONTROLA))
        return MMSYSERR_INVALPARAM;
    if ((flags & MIXER_GETLINECONTROLSF_QUERYMASK) != MIXER_GETLINECONTROLSF_ONEBYTYPE)
        return MMSYSERR_NOTSUPPORTED; // the layer asks for nothing else
    MMRESULT result = MMSYSERR_NOERROR;
    const mixer *m = resolve(object, flags, result);
    if (!m)
        return result;
    for (const line &l : m->lines) {
        if (l.line_id != controls->dwLineID)
            continue;
        for (const control &c : l.controls) {
            if (c.type != controls->dwControlType)
                continue;
            MIXERCONTROLA &out = *controls->pamxctrl;
            out.dwControlID = c.id;
            out.dwControlType = c.type;
            out.cMultipleItems = is_selector(c) ? static_cast<DWORD>(c.item_lines.size()) : 0;
            out.Bounds.dwMinimum = 0;
            out.Bounds.dwMaximum = is_selector(c) || c.type == MIXERCONTROL_CONTROLTYPE_MUTE ? 1 : 65535;
            return MMSYSERR_NOERROR;
        }
        return MIXERR_INVALCONTROL;
    }
    return MIXERR_INVALLINE;
}

control *control_of(const mixer &m, DWORD id)
{
    for (const line &l : m.lines)
        for (const control &c : l.controls)
            if (c.id == id)
                return const_cast<control *>(&c);
    return nullptr;
}

// The checks both directions of the details make; the control, or null with the refusal.
control *details_control(HMIXEROBJ object, LPMIXERCONTROLDETAILS details, DWORD flags, MMRESULT &result)
{
    if (!details || details->cbStruct < sizeof *details || !details->paDetails || details->cChannels != 1) {
        result = MMSYSERR_INVALPARAM;
        return nullptr;
    }
    const mixer *m = resolve(object, flags, result);
    if (!m)
        return nullptr;
    control *c = control_of(*m, details->dwControlID);
    if (!c) {
        result = MIXERR_INVALCONTROL;
        return nullptr;
    }
    if (c->fails != MMSYSERR_NOERROR) {
        result = c->fails;
        return nullptr;
    }
    const DWORD items = is_selector(*c) ? static_cast<DWORD>(c->item_lines.size()) : 0;
    if (details->cMultipleItems != items) {
        result = MMSYSERR_INVALPARAM;
        return nullptr;
    }
    return c;
}

MMRESULT WINAPI mixer_get_details(HMIXEROBJ object, LPMIXERCONTROLDETAILS details, DWORD flags)
{
    MMRESULT result = MMSYSERR_NOERROR;
    control *c = details_control(object, details, flags, result);
    if (!c)
        return result;
    const DWORD query = flags & MIXER_GETCONTROLDETAILSF_QUERYMASK;
    if (query == MIXER_GETCONTROLDETAILSF_LISTTEXT) {
        if (!is_selector(*c) || details->cbDetails != sizeof(MIXERCONTROLDETAILS_LISTTEXTA))
            return MMSYSERR_INVALPARAM;
        auto *texts = static_cast<MIXERCONTROLDETAILS_LISTTEXTA *>(details->paDetails);
        for (size_t i = 0; i < c->item_lines.size(); ++i) {
            texts[i].dwParam1 = c->item_lines[i];
            texts[i].dwParam2 = 0;
            std::snprintf(texts[i].szName, sizeof texts[i].szName, "item %u", static_cast<unsigned>(i));
        }
        return MMSYSERR_NOERROR;
    }
    if (query != MIXER_GETCONTROLDETAILSF_VALUE || details->cbDetails != sizeof(DWORD))
        return MMSYSERR_INVALPARAM;
    if (c->keeps_no_value)
        return MMSYSERR_NOERROR;
    std::memcpy(details->paDetails, c->values.data(), c->values.size() * sizeof(DWORD));
    return MMSYSERR_NOERROR;
}

MMRESULT WINAPI mixer_set_details(HMIXEROBJ object, LPMIXERCONTROLDETAILS details, DWORD flags)
{
    MMRESULT result = MMSYSERR_NOERROR;
    control *c = details_control(object, details, flags, result);
    if (!c)
        return result;
    if ((flags & MIXER_SETCONTROLDETAILSF_QUERYMASK) != MIXER_SETCONTROLDETAILSF_VALUE ||
        details->cbDetails != sizeof(DWORD))
        return MMSYSERR_INVALPARAM;
    std::memcpy(c->values.data(), details->paDetails, c->values.size() * sizeof(DWORD));
    return MMSYSERR_NOERROR;
}

const winmm_api stand_in_api{
    wave_in_count, wave_out_count, wave_in_caps,        wave_out_caps,       wave_in_message,
    wave_out_message, mixer_get_id, mixer_open,         mixer_close,         mixer_caps,
    mixer_line_info, mixer_line_controls, mixer_get_details, mixer_set_details,
};

} // namespace

const winmm_api &api()
{
    return stand_in_api;
}

system &current()
{
    return the_system;
}

void reset(system description)
{
    the_system = std::move(description);
    the_system.open_count.assign(the_system.mixers.size(), 0);
}

const control *find_control(DWORD control_id)
{
    for (const mixer &m : the_system.mixers)
        if (const control *c = control_of(m, control_id))
            return c;
    return nullptr;
}

} // namespace winmm_stand_in
