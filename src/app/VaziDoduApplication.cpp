#include "app/VaziDoduApplication.h"

#include "host/PluginHost.h"

namespace
{
    // Stands where the deck goes until the deck is built.
    class PlaceholderContent : public juce::Component
    {
    public:
        PlaceholderContent() { setSize (1280, 800); }
        void paint (juce::Graphics& g) override
        {
            g.fillAll (juce::Colour (0xff1e1813));
            g.setColour (juce::Colour (0xffedeae6));
            g.setFont (juce::FontOptions (32.0f));
            g.drawText ("VAZI DODU", getLocalBounds(), juce::Justification::centred);
        }
    };
}

VaziDoduApplication::~VaziDoduApplication()
{
    deleteAll();
}

bool VaziDoduApplication::moreThanOneInstanceAllowed()
{
    // A scan child always runs, beside the ordinary instance that started it.
    return isScanChildCommandLine (getCommandLineParameters());
}

void VaziDoduApplication::initialise (const juce::String& commandLine)
{
    // A scan child creates only its worker; it quits when it cannot reach its parent.
    if (isScanChildCommandLine (commandLine))
    {
        scanWorker = createScanWorker (commandLine);
        if (scanWorker == nullptr)
            quit();
        return;
    }

    settings = std::make_unique<Settings>();
    mainWindow = std::make_unique<MainWindow> (*this);
}

void VaziDoduApplication::shutdown()
{
    deleteAll();
}

void VaziDoduApplication::deleteAll()
{
    scanWorker.reset();
    mainWindow.reset();
    settings.reset();
}

VaziDoduApplication::MainWindow::MainWindow (VaziDoduApplication& a)
    : juce::DocumentWindow ("VAZI DODU", juce::Colour (0xffeeeae0), juce::DocumentWindow::allButtons, true),
      app (a)
{
    setUsingNativeTitleBar (true);
    setContentOwned (new PlaceholderContent(), true);
    setResizable (true, false);
    setResizeLimits (720, 480, 4000, 3000);
    centreWithSize (getWidth(), getHeight());
    setVisible (true);
}

void VaziDoduApplication::MainWindow::closeButtonPressed()
{
    app.systemRequestedQuit();
}
