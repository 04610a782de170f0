// IMPORT from the deck on the private display: real WAV, FLAC and Ogg Vorbis files written by
// the test through JUCE's own writers, chosen in JUCE's chooser and loaded onto a track from the
// load menu; a file removed before the track is chosen, a file that is not audio, a WAV of u-law
// samples (sox's), a dismissed menu; files and folders named in bytes that are not UTF-8 text.
#include "DeckTestFixture.h"
#include "platform/FolderListing.h"

#include <cstdio>
#include <sys/stat.h>

using deckui::utf8;

namespace
{
    const auto dash = utf8 (" \xe2\x80\x94 ");

    // A stereo sine of the given length, written in the format of the file's extension.
    void writeTone (const juce::File& file, double rate, double seconds, double hz, float amplitude)
    {
        std::unique_ptr<juce::AudioFormat> format;
        int bits = 16;
        if (file.hasFileExtension ("wav"))
            format = std::make_unique<juce::WavAudioFormat>(), bits = 24;
        else if (file.hasFileExtension ("flac"))
            format = std::make_unique<juce::FlacAudioFormat>();
        else
            format = std::make_unique<juce::OggVorbisAudioFormat>();

        juce::AudioBuffer<float> tone (2, (int) (rate * seconds));
        for (int i = 0; i < tone.getNumSamples(); ++i)
            for (int c = 0; c < 2; ++c)
                tone.setSample (c, i, amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate));

        file.deleteFile();
        auto stream = file.createOutputStream();
        ASSERT_NE (stream, nullptr);
        const int quality = file.hasFileExtension ("ogg") ? 8 : 0;
        std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream.get(), rate, 2, bits, {}, quality));
        ASSERT_NE (writer, nullptr) << file.getFullPathName();
        stream.release();
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples()));
    }

    juce::StringArray texts (const std::vector<deckui::MenuEntry>& items)
    {
        juce::StringArray result;
        for (auto& item : items)
            result.add (item.header ? "# " + item.text : item.text);
        return result;
    }
}

struct DeckImport : DeckWindowFixture
{
    vzdtest::TempDir files;

    // IMPORT, the file chosen in the chooser, and the load menu's entries (the menu left
    // showing). A menu that closes by itself is shown again for the same file.
    std::vector<deckui::MenuEntry> importUpToTheMenu (const juce::File& file)
    {
        int attempt = 0;
        return showMenu ([&]
        {
            if (attempt++ > 0)
            {
                deck->impl->showLoadMenu (file);
                return;
            }
            column().importChip.triggerClick();
            EXPECT_TRUE (deckui::chooseFile (file, "Import audio onto a track"));
        });
    }

    // The take of a track as one buffer.
    juce::AudioBuffer<float> take (int i)
    {
        juce::AudioBuffer<float> out;
        engine.readTrack (i, out);
        return out;
    }
};

TEST_F (DeckImport, WavFlacAndOggLandOnTheChosenTrack)
{
    if (juce::FileChooser::isPlatformDialogAvailable())
        GTEST_SKIP() << "a desktop file dialog is installed; these steps drive JUCE's own chooser";

    struct { const char* name; double rate; double seconds; int track; } cases[] = {
        { "tone.wav", 48000.0, 1.5, 1 },
        { "tone.flac", 44100.0, 2.0, 4 },   // resampled to the tape's 48 kHz
        { "tone.ogg", 48000.0, 1.0, 9 },
    };
    for (auto& c : cases)
    {
        const auto file = files / c.name;
        writeTone (file, c.rate, c.seconds, 441.0, 0.5f);

        engine.play();
        const auto items = importUpToTheMenu (file);
        EXPECT_EQ (engine.transport.load(), TapeEngine::stopped);
        ASSERT_EQ (items.size(), 11u) << c.name;
        EXPECT_EQ (texts (items)[0], "# LOAD " + juce::String (c.name).toUpperCase() + " ONTO");
        EXPECT_EQ (items[(size_t) c.track + 1].text, "Track " + juce::String (c.track + 1) + "   IN " + juce::String (c.track + 1));

        ASSERT_TRUE (deckui::pressNow ("Track " + juce::String (c.track + 1)));
        ASSERT_TRUE (waitForLine ("Loaded")) << line();
        EXPECT_EQ (line(), "Loaded " + juce::String (c.name) + " onto track " + juce::String (c.track + 1)
                               + dash + "hit PLAY, or ARM others and overdub");
        EXPECT_TRUE (deck->impl->pendingImportFile.isEmpty());

        const auto t = take (c.track);
        EXPECT_NEAR ((double) t.getNumSamples(), c.seconds * 48000.0, 48.0) << c.name;
        const int mid = t.getNumSamples() / 4, span = t.getNumSamples() / 2;
        EXPECT_NEAR (t.getMagnitude (0, mid, span), 0.5f, 0.03f) << c.name;
        int upward = 0;
        for (int i = mid + 1; i < mid + span; ++i)
            upward += t.getSample (0, i - 1) < 0.0f && t.getSample (0, i) >= 0.0f ? 1 : 0;
        EXPECT_NEAR (upward / (span / 48000.0), 441.0, 3.0) << c.name;
    }

    // A track that holds a take says it will be replaced, and is.
    const auto again = files / "again.wav";
    writeTone (again, 48000.0, 0.5, 220.0, 0.25f);
    const auto items = importUpToTheMenu (again);
    ASSERT_EQ (items.size(), 11u);
    EXPECT_EQ (items[2].text, "Track 2   IN 2   (replaces the take)");
    EXPECT_EQ (items[1].text, "Track 1   IN 1");
    ASSERT_TRUE (deckui::pressNow ("Track 2"));
    ASSERT_TRUE (waitForLine ("Loaded again.wav"));
    EXPECT_EQ (track (1).recordedLength.load(), 24000);
}

TEST_F (DeckImport, AVanishedFileAsksAgainAndAFileThatIsNotAudioChangesNothing)
{
    if (juce::FileChooser::isPlatformDialogAvailable())
        GTEST_SKIP() << "a desktop file dialog is installed; these steps drive JUCE's own chooser";

    const auto gone = files / "gone.wav";
    const auto flac = files / "kept.flac";
    writeTone (gone, 48000.0, 1.0, 300.0, 0.3f);
    writeTone (flac, 48000.0, 0.75, 300.0, 0.3f);

    // Dismissing the load menu forgets the file.
    ASSERT_FALSE (importUpToTheMenu (gone).empty());
    deckui::dismissMenu();
    EXPECT_TRUE (deck->impl->pendingImportFile.isEmpty());
    EXPECT_EQ (track (2).recordedLength.load(), 0);

    // The file goes away between the chooser and the track: a chooser for that track comes
    // instead of an error, and the file chosen there lands on it.
    ASSERT_FALSE (importUpToTheMenu (gone).empty());
    ASSERT_TRUE (gone.deleteFile());
    ASSERT_TRUE (deckui::pressNow ("Track 3"));
    EXPECT_TRUE (deckui::noAlertShowing());
    EXPECT_EQ (track (2).recordedLength.load(), 0);
    ASSERT_TRUE (deckui::chooseFile (flac, "Import audio onto track 3"));
    ASSERT_TRUE (waitForLine ("Loaded kept.flac onto track 3")) << line();
    EXPECT_EQ (track (2).recordedLength.load(), 36000);

    // A file that is not audio: the box says why and the take on the track stays.
    const auto notes = files / "notes.wav";
    notes.replaceWithText ("these are notes, not sound");
    record (3, 1.0, 0.2f);
    const auto before = take (3);
    ASSERT_FALSE (importUpToTheMenu (notes).empty());
    ASSERT_TRUE (deckui::pressNow ("Track 4"));
    auto* box = deckui::waitForAlert ("Couldn't import notes.wav");
    ASSERT_NE (box, nullptr);
    EXPECT_TRUE (box->getDescription().replaceCharacter ('\n', ' ').contains ("Can't read notes.wav" + dash + "not a supported audio file (WAV, AIFF, FLAC, Ogg Vorbis, MP3).")) << box->getDescription();
    ASSERT_TRUE (deckui::pressButton (*box, "OK"));
    const auto after = take (3);
    ASSERT_EQ (after.getNumSamples(), before.getNumSamples());
    for (int i = 0; i < before.getNumSamples(); i += 997)
        ASSERT_EQ (after.getSample (0, i), before.getSample (0, i)) << i;

    // An audio file of a coding the import does not read: the box says which.
    const auto ulaw = files / "phone.wav";
    ASSERT_TRUE (juce::File (VAZIDODU_SOURCE_DIR "/tests/fixtures/untrusted/wav-u-law-sox.wav").copyFileTo (ulaw));
    ASSERT_FALSE (importUpToTheMenu (ulaw).empty());
    ASSERT_TRUE (deckui::pressNow ("Track 4"));
    box = deckui::waitForAlert ("Couldn't import phone.wav");
    ASSERT_NE (box, nullptr);
    EXPECT_TRUE (box->getDescription().replaceCharacter ('\n', ' ').contains ("phone.wav is a WAV file of u-law audio, which this program can't read"
                                                                              + dash + "convert it to PCM.")) << box->getDescription();
    deckui::writeSnapshot (*box, "deck-import-refused-u-law.png");
    ASSERT_TRUE (deckui::pressButton (*box, "OK"));
    EXPECT_EQ (track (3).recordedLength.load(), before.getNumSamples());

    // An empty file is refused the same way.
    const auto empty = files / "empty.wav";
    empty.create();
    ASSERT_FALSE (importUpToTheMenu (empty).empty());
    ASSERT_TRUE (deckui::pressNow ("Track 4"));
    ASSERT_NE (deckui::waitForAlert ("Couldn't import empty.wav"), nullptr);
    EXPECT_EQ (track (3).recordedLength.load(), before.getNumSamples());
}

// IMPORT's chooser offered ".m4a" and ".caf" files, which nothing on Linux reads, and hid
// ".aifc" and ".bwf" files, which the import reads: it lists the files of the formats the import
// reads now, and no others.
TEST_F (DeckImport, TheChooserListsTheFilesTheImportReads)
{
    if (juce::FileChooser::isPlatformDialogAvailable())
        GTEST_SKIP() << "a desktop file dialog is installed; these steps drive JUCE's own chooser";

    const juce::StringArray offered { "a.wav", "a.bwf", "a.aif", "a.aiff", "a.aifc", "a.flac", "a.ogg", "a.mp3" };
    const juce::StringArray hidden { "a.m4a", "a.caf", "a.txt" };
    for (const auto& name : offered)
        ASSERT_TRUE ((files / name).replaceWithText ("x"));
    for (const auto& name : hidden)
        ASSERT_TRUE ((files / name).replaceWithText ("x"));

    column().importChip.triggerClick();
    juce::FileChooserDialogBox* box = nullptr;
    ASSERT_TRUE (vzdtest::runMessageLoopUntil ([&] { box = deckui::newestOnDesktop<juce::FileChooserDialogBox>(); return box != nullptr; }, 30000));
    auto* browser = deckui::findChild<juce::FileBrowserComponent> (*box);
    ASSERT_NE (browser, nullptr);
    browser->setRoot (files.dir);
    for (const auto& name : offered)
        EXPECT_TRUE (browser->isFileSuitable (files / name)) << name;
    for (const auto& name : hidden)
        EXPECT_FALSE (browser->isFileSuitable (files / name)) << name;

    // the list as the chooser shows it, once the folder is read
    auto* list = deckui::findChild<juce::FileListComponent> (*box);
    ASSERT_NE (list, nullptr);
    EXPECT_TRUE (vzdtest::runMessageLoopUntil ([&] { return list->getListBoxModel()->getNumRows() == offered.size(); }, 30000))
        << list->getListBoxModel()->getNumRows() << " files listed";
    deckui::writeSnapshot (*box, "deck-import-chooser.png");

    auto* cancel = deckui::findChild<juce::TextButton> (*box, [] (juce::TextButton& b) { return b.getButtonText() == "Cancel"; });
    ASSERT_NE (cancel, nullptr);
    cancel->triggerClick();
    vzdtest::deliverPostedMessages();
    deckui::deliverModalResult();
    EXPECT_TRUE (vzdtest::runMessageLoopUntil ([] { return deckui::newestOnDesktop<juce::FileChooserDialogBox>() == nullptr; }, 30000));
}

// A file whose name is not UTF-8 text ("caf\xe9.wav" in Latin-1, from an older system) was listed
// by the chooser, but a click on it left the file box empty and Open disabled, and a folder so
// named did not open on a double-click: the chooser looked for the bytes of the names' text form.
// A click chooses such a file, a double-click opens such a folder, and the file imports, named on
// the deck as it can be drawn.
TEST_F (DeckImport, FilesAndFoldersNamedInLatin1AreChosenByClicksAndImported)
{
    if (juce::FileChooser::isPlatformDialogAvailable())
        GTEST_SKIP() << "a desktop file dialog is installed; these steps drive JUCE's own chooser";

    const auto base = files.dir.getFullPathName().toStdString() + "/";
    const auto named = [&] (const std::string& path) { return juce::File (platform::nameFromBytes ((base + path).data(), base.size() + path.size())); };
    const auto placeAt = [&] (const char* written, const std::string& path, double seconds)
    {
        writeTone (files / written, 48000.0, seconds, 441.0, 0.5f);
        ASSERT_EQ (std::rename ((base + written).c_str(), (base + path).c_str()), 0) << path;
    };
    ASSERT_EQ (::mkdir ((base + "Vieux\xe9").c_str(), 0777), 0);
    placeAt ("a.wav", "caf\xe9.wav", 0.5);
    placeAt ("b.flac", "Vieux\xe9/r\xe9sum\xe9.flac", 0.25);

    struct { std::string path; const char* shown; const char* snapshot; int track; int samples; } cases[] = {
        { "caf\xe9.wav", "caf\xef\xbf\xbd.wav", "deck-import-chooser-latin1.png", 1, 24000 },
        { "Vieux\xe9/r\xe9sum\xe9.flac", "r\xef\xbf\xbdsum\xef\xbf\xbd.flac", "deck-import-chooser-latin1-folder.png", 2, 12000 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.shown);
        const auto file = named (c.path);
        int attempt = 0;
        const auto items = showMenu ([&]
        {
            if (attempt++ > 0)
            {
                deck->impl->showLoadMenu (file);
                return;
            }
            column().importChip.triggerClick();
            EXPECT_TRUE (deckui::chooseByClicks (files.dir, file, c.snapshot));
        });
        ASSERT_FALSE (items.empty());
        EXPECT_EQ (texts (items)[0], "# LOAD " + utf8 (c.shown).toUpperCase() + " ONTO");
        ASSERT_TRUE (deckui::pressNow ("Track " + juce::String (c.track)));
        ASSERT_TRUE (waitForLine ("Loaded")) << line();
        EXPECT_EQ (line(), "Loaded " + utf8 (c.shown) + " onto track " + juce::String (c.track) + dash + "hit PLAY, or ARM others and overdub");
        EXPECT_EQ (track (c.track - 1).recordedLength.load(), c.samples);
    }
}
