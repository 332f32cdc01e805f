#include "MavriskLv2Ui.h"

#include "Lv2Ports.h"

#include <cmath>
#include <utility>

MavriskLv2Ui::PortParameters::PortParameters(const Host& h, std::vector<HostParameter> list)
    : parameters(std::move(list)), host(h)
{
    for (const auto& p : parameters)
        values.push_back(p.range.defaultValue);
}

// A page change: the parameter takes the value at once, and the host hears it between the touch
// notifications of its gesture.
float MavriskLv2Ui::PortParameters::set(std::size_t index, float x)
{
    const auto& range = parameters[index].range;
    values[index] = range.legalValue(x);
    if (host.write != nullptr)
        host.write(host.controller, Lv2Ports::controlPortsStart + static_cast<std::uint32_t>(index),
                   sizeof(float), 0, &values[index]);
    return range.toNormalised(values[index]);
}

void MavriskLv2Ui::PortParameters::touch(std::size_t index, bool grabbed)
{
    if (const auto* touch = host.touch)
        touch->touch(touch->handle, Lv2Ports::controlPortsStart + static_cast<std::uint32_t>(index), grabbed);
}

std::unique_ptr<MavriskLv2Ui> MavriskLv2Ui::create(const Host& host)
{
    std::unique_ptr<MavriskLv2Ui> ui(new MavriskLv2Ui(host));
    const auto* resize = host.resize;
    ui->editor = mavrisk::EmbeddedEditor::create(
        host.parent, ui->parameters,
        [resize](int width, int height)
        {
            if (resize != nullptr)
                resize->ui_resize(resize->handle, width, height);
        },
        host.scale);
    if (ui->editor == nullptr)
        return nullptr;
    ui->editor->allowSmallerSizesOnceShown();
    return ui;
}

MavriskLv2Ui::MavriskLv2Ui(const Host& h) : host(h), parameters(host, hostParameters())
{
}

void MavriskLv2Ui::portEvent(std::uint32_t port, std::uint32_t size, std::uint32_t format, const void* buffer)
{
    if (format != 0 || size != sizeof(float) || buffer == nullptr)
        return;
    const float value = *static_cast<const float*>(buffer);
    if (std::isnan(value))
        return;
    if (port == Lv2Ports::hostTempo)
    {
        // A host shows an output port as 0 until it has run the plug-in once; the engine never follows a
        // tempo of 0 (nor one past a float's range), and the page shows the one it follows.
        if (value > 0.0f && std::isfinite(value))
            parameters.tempo = value;
    }
    else if (port >= Lv2Ports::controlPortsStart && port < Lv2Ports::controlPortsStart + parameters.size())
    {
        const auto index = port - Lv2Ports::controlPortsStart;
        parameters.values[index] = parameters.parameters[index].range.legalValue(value);
    }
}
