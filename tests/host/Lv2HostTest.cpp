// Loads the built LV2 bundle through lilv, as an LV2 host does, and checks what the
// host sees: after instantiation and after each of the 12 factory presets, the
// parameter values the host knows (the bundle's defaults, then every patch:Set the
// plug-in sends) equal the plug-in's own values (from the state it stores), and the
// latency port agrees with the latency parameter.
// Usage: tsr_lv2_host "<path>/Tamsor Zido 1.1.lv2/"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace
{
std::string bundlePath;
// Each parameter's URI is this string plus ':' and its id. SetUp builds the URIs that way, and
// runBlock keeps only the text after the last ':'.
const std::string pluginUri = "https://tamsor.example/plugins/zido";
// Eight ids, matching the count ownValues must return.
const char* const parameterIds[] = { "strength",   "engine_type",  "dereverb_amount", "smooth_mul",
                                     "voice_mode", "latency_mode", "drv_boost",       "balance" };

// URID map of the host.
struct UridMap
{
    // Slot 0 holds an empty string because URID 0 means no URID in LV2, so the first URI mapped
    // gets 1.
    std::vector<std::string> uris { "" };
    // A linear search: a URI seen before gets its old number back, and a new one is appended.
    // runBlock relies on this when it indexes uris with the numbers the plug-in was given.
    LV2_URID map (const char* uri)
    {
        for (size_t i = 1; i < uris.size(); ++i)
            if (uris[i] == uri)
                return (LV2_URID) i;
        uris.emplace_back (uri);
        return (LV2_URID) (uris.size() - 1);
    }
    static LV2_URID mapFn (LV2_URID_Map_Handle h, const char* uri) { return static_cast<UridMap*> (h)->map (uri); }
    static const char* unmapFn (LV2_URID_Unmap_Handle h, LV2_URID urid)
    {
        auto* self = static_cast<UridMap*> (h);
        // Numbers never handed out return nullptr.
        return urid < self->uris.size() ? self->uris[urid].c_str() : nullptr;
    }
};

// The framework's own text form of a memory block: the byte count, ".", then six bits
// per character, least significant bits first.
std::vector<unsigned char> fromFrameworkBase64 (const std::string& text)
{
    const char* table = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    const auto dot = text.find ('.');
    if (dot == std::string::npos)
        return {};
    // The count before the dot sizes the output, which is zero-filled so bits can be ORed in.
    std::vector<unsigned char> out (std::stoul (text.substr (0, dot)), 0);
    size_t bit = 0;
    // Stops at an embedded NUL as well as at the end of the text, and bit advances by 6 for each
    // character.
    for (size_t i = dot + 1; i < text.size() && text[i] != '\0'; ++i, bit += 6)
    {
        const char* at = std::strchr (table, text[i]);
        // A character outside the table makes the whole text invalid.
        if (at == nullptr)
            return {};
        // Each of the character's six index bits goes to the running bit position, low bit first.
        // For example, index 5 (binary 101) met at bit 6 sets bit 6 of byte 0 and bit 0 of byte 1.
        // Bits past the stated byte count are dropped.
        for (int b = 0; b < 6; ++b)
            if ((((at - table) >> b) & 1) != 0 && (bit + (size_t) b) / 8 < out.size())
                out[(bit + (size_t) b) / 8] |= (unsigned char) (1 << ((bit + (size_t) b) % 8));
    }
    return out;
}

struct Lv2Host : ::testing::Test
{
    // Frames per run, also announced as the maximum block length through options.
    static constexpr uint32_t block = 512;
    // 64 KiB for each atom buffer.
    static constexpr uint32_t atomCapacity = 1 << 16;

    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr;
    LilvInstance* instance = nullptr;
    UridMap urids;
    LV2_URID_Map mapData { &urids, UridMap::mapFn };
    LV2_URID_Unmap unmapData { &urids, UridMap::unmapFn };
    // The options point at these two values, so they must live as long as the instance.
    int32_t maxBlock = (int32_t) block, minBlock = 1;
    std::vector<LV2_Options_Option> options;
    LV2_Feature mapFeature { LV2_URID__map, &mapData }, unmapFeature { LV2_URID__unmap, &unmapData };
    LV2_Feature optionsFeature { LV2_OPTIONS__options, nullptr };
    LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    std::vector<const LV2_Feature*> features;

    std::vector<float> audio[4];
    std::vector<uint64_t> atomIn, atomOut; // 8-byte aligned
    float latency = -1.0f, freeWheeling = 1.0f, enabled = 1.0f;
    // Maps each parameter id to the value a host would believe: first the bundle defaults, then
    // every patch:Set received.
    std::map<std::string, float> hostView;

    void SetUp() override
    {
        world = lilv_world_new();
        LilvNode* bundle = lilv_new_file_uri (world, nullptr, bundlePath.c_str());
        lilv_world_load_bundle (world, bundle);
        lilv_node_free (bundle);
        LilvNode* uri = lilv_new_uri (world, pluginUri.c_str());
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
        lilv_node_free (uri);
        // An ASSERT in SetUp returns early and the test body is skipped. TearDown copes with a
        // null instance.
        ASSERT_NE (plugin, nullptr) << "no plug-in " << pluginUri << " in " << bundlePath;

        // The last entry is all zeros, which ends an LV2 options list. optionsFeature.data points
        // into this vector, so it must not be resized afterwards.
        options = { { LV2_OPTIONS_INSTANCE,
                      0,
                      urids.map (LV2_BUF_SIZE__maxBlockLength),
                      sizeof (int32_t),
                      urids.map (LV2_ATOM__Int),
                      &maxBlock },
                    { LV2_OPTIONS_INSTANCE,
                      0,
                      urids.map (LV2_BUF_SIZE__minBlockLength),
                      sizeof (int32_t),
                      urids.map (LV2_ATOM__Int),
                      &minBlock },
                    { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr } };
        optionsFeature.data = options.data();
        // A null-terminated feature array, passed at instantiation and again to state save and
        // restore.
        features = { &mapFeature, &unmapFeature, &optionsFeature, &boundedFeature, nullptr };

        instance = lilv_plugin_instantiate (plugin, 48000.0, features.data());
        ASSERT_NE (instance, nullptr);
        for (auto& a : audio)
            a.assign (block, 0.0f);
        // Ports are connected by index, so the test assumes the bundle's port order: 0 to 3 audio,
        // 4 atom input, 5 atom output, 6 latency, 7 free-wheeling and 8 enabled.
        for (uint32_t i = 0; i < 4; ++i)
            lilv_instance_connect_port (instance, i, audio[i].data());
        atomIn.assign (atomCapacity / 8, 0);
        atomOut.assign (atomCapacity / 8, 0);
        lilv_instance_connect_port (instance, 4, atomIn.data());
        lilv_instance_connect_port (instance, 5, atomOut.data());
        lilv_instance_connect_port (instance, 6, &latency);
        lilv_instance_connect_port (instance, 7, &freeWheeling);
        lilv_instance_connect_port (instance, 8, &enabled);

        // Before the plug-in says anything, a host knows the bundle's defaults.
        LilvNode* defaultPredicate = lilv_new_uri (world, LV2_CORE__default);
        // A parameter with no lv2:default stays out of hostView until the plug-in sends a
        // patch:Set for it. Otherwise expectHostSeesOwnValues fails on it.
        for (const char* id : parameterIds)
        {
            LilvNode* param = lilv_new_uri (world, (pluginUri + ":" + id).c_str());
            LilvNode* value = lilv_world_get (world, param, defaultPredicate, nullptr);
            if (value != nullptr)
                hostView[id] = lilv_node_as_float (value);
            lilv_node_free (value);
            lilv_node_free (param);
        }
        lilv_node_free (defaultPredicate);
        // Activated only after every port is connected.
        lilv_instance_activate (instance);
    }

    void TearDown() override
    {
        if (instance != nullptr)
        {
            lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }
        lilv_world_free (world);
    }

    // Runs one block and takes every patch:Set the plug-in sent into the host's view.
    void runBlock()
    {
        auto* in = reinterpret_cast<LV2_Atom_Sequence*> (atomIn.data());
        // An empty input sequence: its size covers only the body header, and unit 0 leaves the
        // time unit unspecified.
        in->atom.size = sizeof (LV2_Atom_Sequence_Body);
        in->atom.type = urids.map (LV2_ATOM__Sequence);
        in->body.unit = 0;
        auto* out = reinterpret_cast<LV2_Atom_Sequence*> (atomOut.data());
        // The output's size tells the plug-in how much room it has. It is written as a Chunk of
        // the full capacity less the atom header, for the plug-in to fill with a sequence.
        out->atom.size = atomCapacity - sizeof (LV2_Atom);
        out->atom.type = urids.map (LV2_ATOM__Chunk);
        lilv_instance_run (instance, block);

        // Events that are not patch:Set objects carrying both a property and a float value are
        // skipped.
        LV2_ATOM_SEQUENCE_FOREACH (out, ev)
        {
            if (ev->body.type != urids.map (LV2_ATOM__Object))
                continue;
            const auto* obj = reinterpret_cast<const LV2_Atom_Object*> (&ev->body);
            if (obj->body.otype != urids.map (LV2_PATCH__Set))
                continue;
            const LV2_Atom *property = nullptr, *value = nullptr;
            lv2_atom_object_get (
                obj, urids.map (LV2_PATCH__property), &property, urids.map (LV2_PATCH__value), &value, 0);
            if (property == nullptr || value == nullptr || value->type != urids.map (LV2_ATOM__Float))
                continue;
            // The property is a URID from this host's map, so it indexes uris directly. For
            // example, pluginUri + ":strength" gives the key strength.
            const std::string uri = urids.uris[reinterpret_cast<const LV2_Atom_URID*> (property)->body];
            hostView[uri.substr (uri.rfind (':') + 1)] = reinterpret_cast<const LV2_Atom_Float*> (value)->body;
        }
    }

    // The plug-in's own values: its stored state is the framework's state block (an
    // 8-byte header, then XML with one PARAM element per parameter) as text.
    std::map<std::string, float> ownValues()
    {
        const auto* iface =
            static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (instance, LV2_STATE__interface));
        std::string text;
        // Each stored value replaces text, so the last one saved is the one parsed.
        auto store = [] (LV2_State_Handle h, uint32_t, const void* value, size_t size, uint32_t, uint32_t)
        {
            *static_cast<std::string*> (h) = std::string (static_cast<const char*> (value), size);
            return LV2_STATE_SUCCESS;
        };
        // Saved as plain data, with the same features as at instantiation.
        iface->save (lilv_instance_get_handle (instance), store, &text, LV2_STATE_IS_POD, features.data());
        const auto bytes = fromFrameworkBase64 (text);
        // Skips the 8-byte header. The min keeps an empty or short result from reaching past the
        // end.
        const std::string xml (bytes.begin() + std::min<size_t> (8, bytes.size()), bytes.end());
        std::map<std::string, float> values;
        // Captures a lower-case id and a plain or exponent number from each PARAM element.
        const std::regex param (R"re(<PARAM id="([a-z_]+)" value="([-0-9.eE+]+)")re");
        for (auto it = std::sregex_iterator (xml.begin(), xml.end(), param); it != std::sregex_iterator(); ++it)
            values[(*it)[1]] = std::stof ((*it)[2]);
        return values;
    }

    void expectHostSeesOwnValues()
    {
        const auto own = ownValues();
        // Stops the check if the state does not hold exactly eight parameters.
        ASSERT_EQ (own.size(), 8u);
        for (const char* id : parameterIds)
        {
            ASSERT_TRUE (hostView.count (id)) << id;
            EXPECT_NEAR (hostView[id], own.at (id), 1e-3f) << id;
        }
        // A latency_mode above 0.5 must report 127 samples of latency, and anything else 0.
        EXPECT_EQ (latency, own.at ("latency_mode") > 0.5f ? 127.0f : 0.0f);
    }
};

TEST_F (Lv2Host, AFreshInstanceShowsItsOwnValues)
{
    // Four blocks give the plug-in runs in which to send its patch:Set messages before the check.
    for (int i = 0; i < 4; ++i)
        runBlock();
    expectHostSeesOwnValues();
}

TEST_F (Lv2Host, EveryFactoryPresetReachesTheHostsParameterView)
{
    LilvNode* presetClass = lilv_new_uri (world, LV2_PRESETS__Preset);
    LilvNodes* presets = lilv_plugin_get_related (plugin, presetClass);
    // The bundle must relate exactly 12 presets.
    ASSERT_EQ (lilv_nodes_size (presets), 12u);
    LILV_FOREACH (nodes, i, presets)
    {
        const LilvNode* preset = lilv_nodes_get (presets, i);
        SCOPED_TRACE (lilv_node_as_uri (preset));
        // The preset's own data has to be loaded into the world before lilv_state_new_from_world
        // can read it.
        lilv_world_load_resource (world, preset);
        LilvState* state = lilv_state_new_from_world (world, &mapData, preset);
        ASSERT_NE (state, nullptr);
        // Presets are restored one after another into the same instance, so each check also covers
        // the switch from the previous preset.
        lilv_state_restore (state, instance, nullptr, nullptr, 0, features.data());
        lilv_state_free (state);
        // 20 × 512 = 10,240 frames, about 213 ms at 48 kHz.
        for (int b = 0; b < 20; ++b) // longer than a latency switch's fade
            runBlock();
        expectHostSeesOwnValues();
    }
    lilv_nodes_free (presets);
    lilv_node_free (presetClass);
}
} // namespace

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    // InitGoogleTest has already removed gtest's own flags, so argv[1] is the bundle path. Without
    // it the program exits with 2.
    if (argc < 2)
    {
        std::cerr << "usage: tsr_lv2_host <bundle.lv2/>" << std::endl;
        return 2;
    }
    bundlePath = argv[1];
    // lilv takes a bundle as a directory URI, which must end with '/'.
    if (bundlePath.back() != '/')
        bundlePath += '/';
    return RUN_ALL_TESTS();
}
