// Reading outside JSON and XML: the program's readers (our JSON reader, expat building
// juce::XmlElement trees) side by side with JUCE's own readers on the same documents, which are
// made the way the program writes them. Prints MB/s; never a test.
//   "project.json" of 10 tracks whose chains hold 2 plug-ins with 64 KB of state each (~1.7 MB)
//   "plugins.xml" of 2000 known plug-ins (~1 MB)
//   one chain text holding a 1 MB plug-in state
//   the update "state.json" at its limit of 8192 names (8189 skipped products, in no order),
//   read as the update service reads it (the cost of a file that holds that many choices)
#include "app/services/UntrustedText.h"
#include "update/UpdateState.h"

#include <benchmark/benchmark.h>

namespace
{
    // Fills the state with bytes taken from the index times a fixed constant, shifted, so the
    // content is the same on every run but does not repeat from one byte to the next. Base64 makes
    // it about 4/3 as long: 64 KB gives 87,384 characters.
    juce::String base64Of (size_t bytes)
    {
        juce::MemoryBlock state (bytes);
        auto* p = static_cast<juce::uint8*> (state.getData());
        for (size_t i = 0; i < bytes; ++i)
            p[i] = (juce::uint8) ((i * 2654435761u) >> 13);
        return juce::Base64::toBase64 (state.getData(), state.getSize());
    }

    // The index feeds name, version, file and uniqueId, so every element differs; manufacturer
    // repeats every 40 indices.
    std::unique_ptr<juce::XmlElement> plugin (int i)
    {
        auto e = std::make_unique<juce::XmlElement> ("PLUGIN");
        e->setAttribute ("name", "Plug-in " + juce::String (i));
        // Holds a multi-byte UTF-8 sequence, so the readers also decode non-ASCII text.
        e->setAttribute ("descriptiveName", juce::String::fromUTF8 ("A plug-in \xe2\x80\x94 number ") + juce::String (i));
        e->setAttribute ("format", "VST3");
        e->setAttribute ("category", "Fx|Dynamics");
        e->setAttribute ("manufacturer", "Maker " + juce::String (i % 40));
        e->setAttribute ("version", "1.2." + juce::String (i));
        e->setAttribute ("file", "/usr/lib/vst3/Plugin" + juce::String (i) + ".vst3");
        // For the largest index, 1999, the product is 15,830,081, which still fits in an int.
        e->setAttribute ("uniqueId", juce::String::toHexString (i * 7919));
        e->setAttribute ("isInstrument", 0);
        e->setAttribute ("numInputs", 2);
        e->setAttribute ("numOutputs", 2);
        return e;
    }

    // Each slot gets a bypass flag, one plug-in element and a base64 state text. The chain is
    // written on a single line with no XML header, the form in which projectJson stores it as a
    // string value.
    juce::String chainText (int slots, size_t stateBytes)
    {
        juce::XmlElement chain ("chain");
        for (int i = 0; i < slots; ++i)
        {
            auto* slot = chain.createNewChildElement ("slot");
            slot->setAttribute ("bypassed", "0");
            slot->addChildElement (plugin (i).release());
            slot->createNewChildElement ("state")->addTextElement (base64Of (stateBytes));
        }
        return chain.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
    }

    // Built on the first call and cached in a function-local static; every later call returns the
    // same string.
    const juce::String& projectJson()
    {
        static const auto text = []
        {
            auto* root = new juce::DynamicObject();
            // The var takes ownership of root, so the object tree is freed together with doc.
            juce::var doc (root);
            root->setProperty ("app", "VAZI DODU");
            root->setProperty ("version", 1);
            root->setProperty ("name", "Bench");
            root->setProperty ("sampleRate", 48000.0);
            juce::Array<juce::var> tracks;
            for (int t = 0; t < 10; ++t)
            {
                auto* entry = new juce::DynamicObject();
                entry->setProperty ("name", "IN " + juce::String (t + 1));
                entry->setProperty ("input", t);
                entry->setProperty ("level", 0.8);
                entry->setProperty ("pan", -0.3333);
                entry->setProperty ("mute", false);
                // Two slots with 64 KB of state each, all held as one string value, so the JSON
                // readers must scan and unescape long string values.
                entry->setProperty ("chain", chainText (2, 64 * 1024));
                entry->setProperty ("raw", "track" + juce::String (t + 1) + "_raw.wav");
                tracks.add (juce::var (entry));
            }
            root->setProperty ("tracks", tracks);
            // Not all on one line, with 15 decimal places for the numbers.
            return juce::JSON::toString (doc, false, 15);
        }();
        return text;
    }

    // 2000 plug-in elements written with JUCE's default format, header included.
    const juce::String& pluginsXml()
    {
        static const auto text = []
        {
            juce::XmlElement list ("KNOWNPLUGINS");
            for (int i = 0; i < 2000; ++i)
                list.addChildElement (plugin (i).release());
            return list.toString();
        }();
        return text;
    }

    const juce::String& bigChain()
    {
        // One slot with 1 << 20 = 1,048,576 bytes of state, roughly 1.4 MB once in base64.
        static const auto text = chainText (1, 1 << 20);
        return text;
    }

    // Written once, the way the program writes it.
    const juce::File& stateFileAtTheLimit()
    {
        // Multiplying the index by 7919 and taking the remainder modulo 100003 scatters the keys,
        // so they are written in no index order. The skipped keys plus the three root keys reach
        // maxStateFileNames.
        static const auto file = []
        {
            auto* skipped = new juce::DynamicObject();
            for (int i = 0; i < otupdate::maxStateFileNames - 3; ++i)
                skipped->setProperty ("product-" + juce::String ((i * 7919) % 100003), "1." + juce::String (i));
            auto* root = new juce::DynamicObject();
            juce::var document (root);
            root->setProperty ("enabled", true);
            root->setProperty ("skipped", juce::var (skipped));
            root->setProperty ("snoozed", juce::var (new juce::DynamicObject()));
            // The static keeps the temporary file alive until exit, so the File copy stored in the
            // outer static still names an existing file.
            static const juce::TemporaryFile temp (".json");   // gone at exit
            otupdate::writeJsonFile (temp.getFile(), document);
            return temp.getFile();
        }();
        return file;
    }

    // Called after the timing loop, when iterations() is final; gives throughput as iterations ×
    // the text's UTF-8 byte count.
    void setBytes (benchmark::State& state, const juce::String& text)
    {
        state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) text.getNumBytesAsUTF8());
    }

    void BM_ProjectJson_Ours (benchmark::State& state)
    {
        for (auto _ : state)
        {
            juce::var v;
            // A non-empty result is the reader's refusal message; the run is marked as failed
            // rather than reporting a rate for a failed read.
            if (untrusted::parseJson (projectJson(), v).isNotEmpty())
                state.SkipWithError ("refused");
            benchmark::DoNotOptimize (v);
        }
        setBytes (state, projectJson());
    }

    void BM_ProjectJson_Juce (benchmark::State& state)
    {
        for (auto _ : state)
        {
            juce::var v;
            // JUCE's Result is not checked; it is only kept from being optimised away.
            benchmark::DoNotOptimize (juce::JSON::parse (projectJson(), v));
        }
        setBytes (state, projectJson());
    }

    void xmlOurs (benchmark::State& state, const juce::String& text)
    {
        for (auto _ : state)
        {
            auto xml = untrusted::parseXml (text);
            if (xml == nullptr)
                state.SkipWithError ("refused");
            benchmark::DoNotOptimize (xml);
        }
        setBytes (state, text);
    }

    void xmlJuce (benchmark::State& state, const juce::String& text)
    {
        // The returned tree is freed at the end of each iteration, so here, as in xmlOurs, freeing
        // the tree is timed along with reading.
        for (auto _ : state)
            benchmark::DoNotOptimize (juce::parseXML (text));
        setBytes (state, text);
    }

    void BM_StateJsonAtTheLimit (benchmark::State& state)
    {
        // Fetched before the loop, so writing the file is never timed.
        const auto& file = stateFileAtTheLimit();
        for (auto _ : state)
        {
            // Each iteration reads the file from disk and parses it; a void var means the read was
            // refused.
            auto v = otupdate::readJsonFile (file);
            if (v.isVoid())
                state.SkipWithError ("refused");
            benchmark::DoNotOptimize (v);
        }
        // Throughput counts the file's size on disk, since no in-memory text is involved.
        state.SetBytesProcessed ((int64_t) state.iterations() * file.getSize());
    }

    // Each pair hands the same cached document to both readers, so their rates compare like with
    // like.
    void BM_PluginsXml_Ours (benchmark::State& state) { xmlOurs (state, pluginsXml()); }
    void BM_PluginsXml_Juce (benchmark::State& state) { xmlJuce (state, pluginsXml()); }
    void BM_ChainText_Ours (benchmark::State& state)  { xmlOurs (state, bigChain()); }
    void BM_ChainText_Juce (benchmark::State& state)  { xmlJuce (state, bigChain()); }
}

// Every benchmark reports milliseconds per iteration; BENCHMARK_MAIN supplies main().
BENCHMARK (BM_ProjectJson_Ours)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_ProjectJson_Juce)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_PluginsXml_Ours)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_PluginsXml_Juce)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_ChainText_Ours)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_ChainText_Juce)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_StateJsonAtTheLimit)->Unit (benchmark::kMillisecond);
BENCHMARK_MAIN();
