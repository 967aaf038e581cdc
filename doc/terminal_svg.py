#!/usr/bin/env python3
"""Draws a terminal screen as an SVG picture.

    doc/terminal_svg.py [--columns 80] [--rows 25] [--cursor COLUMN,ROW] [--title TEXT]
        < capture > picture.svg

The input is what `tmux capture-pane -p -e` writes: one line per row of the pane, with the
SGR escape sequences (ESC [ ... m) that give colours and attributes; the attributes carry on
from one row to the next, as tmux writes them. The picture is a grid of COLUMNS x ROWS cells
on a dark background. A character whose East Asian width is W or F (unicodedata) takes two
cells, as a terminal shows it; every other character takes one, and a combining mark stays
in the cell of the character before it. Each character is placed at its own cell's x, so
the grid holds whatever font draws it. --cursor (the cursor's column and row, counted from 0
as tmux's cursor_x and cursor_y give them) shows that cell in reverse video.

Standard library only. The same input gives the same bytes: nothing from the clock, the
host or the environment goes into the picture.
"""
import argparse
import sys
import unicodedata

CELL_WIDTH = 9  # a monospace advance of 0.6 em at FONT_SIZE
CELL_HEIGHT = 18
FONT_SIZE = 15
BASELINE = 14  # from the top of a cell
PADDING = 12
FONT_FAMILY = ("ui-monospace, 'DejaVu Sans Mono', 'Noto Sans Mono CJK JP', 'Noto Sans CJK JP', "
               "Menlo, Consolas, 'MS Gothic', monospace")

DEFAULT_FOREGROUND = "#d0d0d0"
DEFAULT_BACKGROUND = "#1c1c1c"
# The sixteen colours of SGR 30-37, 90-97 and of the first sixteen of the 256.
BASIC_COLOURS = [
    "#000000", "#cd3131", "#0dbc79", "#e5e510", "#2472c8", "#bc3fbc", "#11a8cd", "#e5e5e5",
    "#666666", "#f14c4c", "#23d18b", "#f5f543", "#3b8eea", "#d670d6", "#29b8db", "#ffffff",
]
CUBE_LEVELS = [0, 95, 135, 175, 215, 255]


def colour_of_index(index):
    """The colour of entry `index` of the 256-colour palette."""
    if index < 16:
        return BASIC_COLOURS[index]
    if index < 232:
        index -= 16
        red, green, blue = index // 36, index // 6 % 6, index % 6
        return "#%02x%02x%02x" % (CUBE_LEVELS[red], CUBE_LEVELS[green], CUBE_LEVELS[blue])
    grey = 8 + 10 * (index - 232)
    return "#%02x%02x%02x" % (grey, grey, grey)


class Style:
    """The attributes of a cell; foreground and background are None for the defaults."""

    FIELDS = ("foreground", "background", "bold", "dim", "italic", "underline", "reverse",
              "hidden", "strike")

    def __init__(self):
        self.foreground = None
        self.background = None
        self.bold = self.dim = self.italic = self.underline = False
        self.reverse = self.hidden = self.strike = False

    def copy(self):
        style = Style()
        for field in Style.FIELDS:
            setattr(style, field, getattr(self, field))
        return style

    def key(self):
        return tuple(getattr(self, field) for field in Style.FIELDS)

    def colours(self):
        """The colours the cell is drawn in: (text, background), reverse video applied."""
        foreground = self.foreground or DEFAULT_FOREGROUND
        background = self.background or DEFAULT_BACKGROUND
        return (background, foreground) if self.reverse else (foreground, background)


def extended_colour(parameters, at):
    """The colour of 38/48 at parameters[at] (5;n or 2;r;g;b), and the index after it."""
    if at < len(parameters) and parameters[at] == 5 and at + 1 < len(parameters):
        return colour_of_index(max(0, min(255, parameters[at + 1]))), at + 2
    if at < len(parameters) and parameters[at] == 2 and at + 3 < len(parameters):
        red, green, blue = (max(0, min(255, value)) for value in parameters[at + 1:at + 4])
        return "#%02x%02x%02x" % (red, green, blue), at + 4
    return None, len(parameters)


def apply_sgr(style, text):
    """Applies the parameters of one SGR sequence ("1;38;5;208", "4:3", "") to `style`."""
    groups = text.split(";") if text else ["0"]
    parameters = []
    for group in groups:
        if ":" in group:
            # A colon form such as 38:2::r:g:b or 4:3 stands as one parameter group.
            values = [int(value) if value.isdigit() else 0 for value in group.split(":")]
            if values[0] in (38, 48, 58) and len(values) == 6 and values[1] == 2:
                values = values[:2] + values[3:]  # the colour space id left out
            apply_numbers(style, parameters)
            parameters = []
            if values[0] == 4:
                style.underline = len(values) < 2 or values[1] != 0
            else:
                apply_numbers(style, values)
            continue
        parameters.append(int(group) if group.isdigit() else 0)
    apply_numbers(style, parameters)


# The attributes that a number of the select-graphic-rendition sequence switches on or off.
ATTRIBUTE_SETTINGS = {
    1: [("bold", True)],
    2: [("dim", True)],
    3: [("italic", True)],
    4: [("underline", True)],
    21: [("underline", True)],
    7: [("reverse", True)],
    8: [("hidden", True)],
    9: [("strike", True)],
    22: [("bold", False), ("dim", False)],
    23: [("italic", False)],
    24: [("underline", False)],
    27: [("reverse", False)],
    28: [("hidden", False)],
    29: [("strike", False)],
}


def apply_numbers(style, parameters):
    at = 0
    while at < len(parameters):
        number = parameters[at]
        at += 1
        if number == 0:
            reset = Style()
            for field in Style.FIELDS:
                setattr(style, field, getattr(reset, field))
        elif number in ATTRIBUTE_SETTINGS:
            for field, value in ATTRIBUTE_SETTINGS[number]:
                setattr(style, field, value)
        elif 30 <= number <= 37:
            style.foreground = BASIC_COLOURS[number - 30]
        elif 90 <= number <= 97:
            style.foreground = BASIC_COLOURS[number - 90 + 8]
        elif 40 <= number <= 47:
            style.background = BASIC_COLOURS[number - 40]
        elif 100 <= number <= 107:
            style.background = BASIC_COLOURS[number - 100 + 8]
        elif number == 39:
            style.foreground = None
        elif number == 49:
            style.background = None
        elif number in (38, 48, 58):
            colour, at = extended_colour(parameters, at)
            if number == 38 and colour is not None:
                style.foreground = colour
            elif number == 48 and colour is not None:
                style.background = colour
        # Every other attribute (blink, overline, fonts) does not show in a still picture.


def cell_width(character):
    return 2 if unicodedata.east_asian_width(character) in ("W", "F") else 1


def is_combining(character):
    return unicodedata.category(character) in ("Mn", "Me") or character == "\u200d"


def read_screen(capture, columns, rows):
    """The screen as rows of cells: each cell None (blank, default style), a (text, style,
    width) tuple where a character starts, or "wide" for the second cell of a wide one."""
    screen = [[None] * columns for _ in range(rows)]
    style = Style()
    lines = capture.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    for row, line in enumerate(lines[:rows]):
        column = 0
        last = None  # the column of the last character placed, for a combining mark
        at = 0
        while at < len(line):
            character = line[at]
            at += 1
            if character == "\x1b":
                at = skip_escape(line, at, style)
                continue
            if ord(character) < 0x20 or ord(character) == 0x7f:
                continue  # SO, SI and other control bytes draw nothing
            if is_combining(character):
                if last is not None:
                    text, cell_style, width = screen[row][last]
                    screen[row][last] = (text + character, cell_style, width)
                continue
            width = cell_width(character)
            if column + width > columns:
                break
            if character == " " and style.key() == Style().key():
                column += 1
                continue
            screen[row][column] = (character, style.copy(), width)
            for extra in range(1, width):
                screen[row][column + extra] = "wide"
            last = column
            column += width
    return screen


def skip_escape(line, at, style):
    """Reads the escape sequence after an ESC at line[at - 1]; applies it when it is SGR.
    Returns the index after it."""
    if at >= len(line):
        return at
    kind = line[at]
    if kind == "[":
        end = at + 1
        while end < len(line) and not ("\x40" <= line[end] <= "\x7e"):
            end += 1
        if end < len(line) and line[end] == "m":
            parameters = line[at + 1:end]
            if all(c.isdigit() or c in ";:" for c in parameters):
                apply_sgr(style, parameters)
        return end + 1
    if kind == "]":
        # An operating system command (a hyperlink, a title): up to BEL or ESC \.
        end = at + 1
        while end < len(line):
            if line[end] == "\x07":
                return end + 1
            if line[end] == "\x1b" and end + 1 < len(line) and line[end + 1] == "\\":
                return end + 2
            end += 1
        return end
    if kind in "()*+" and at + 1 < len(line):
        return at + 2  # a character set designation
    return at + 1


def xml_text(text):
    """`text` escaped for XML, with characters XML cannot hold replaced by U+FFFD."""
    out = []
    for character in text:
        code = ord(character)
        if character == "&":
            out.append("&amp;")
        elif character == "<":
            out.append("&lt;")
        elif character == ">":
            out.append("&gt;")
        elif character == '"':
            out.append("&quot;")
        elif (code < 0x20 and character not in "\t\n\r") or 0xd800 <= code <= 0xdfff or \
                code in (0xfffe, 0xffff):
            out.append("\ufffd")
        else:
            out.append(character)
    return "".join(out)


def style_runs(cells, columns):
    """The row's runs of cells in one style, as (style, [(column, text)]), left to right; a
    run starts and ends at a cell that shows something, and runs that show nothing are left
    out. A blank cell (None) has the default style, a hidden character shows as a blank."""
    runs = []
    column = 0
    while column < columns:
        cell = cells[column]
        if cell == "wide":
            column += 1
            continue
        style = cell[1] if cell is not None else Style()
        run = []
        while column < columns:
            cell = cells[column]
            if cell == "wide":
                column += 1
                continue
            cell_style = cell[1] if cell is not None else Style()
            if cell_style.key() != style.key():
                break
            text = " " if cell is None or cell[1].hidden else cell[0]
            run.append((column, text, shows_text(cell)))
            column += 1
        while run and not run[-1][2]:
            run.pop()
        while run and not run[0][2]:
            run.pop(0)
        if run:
            runs.append((style, [(at, text) for at, text, _ in run]))
    return runs


def shows_text(cell):
    """Whether a cell puts anything on top of its background: a character, or the line of
    an underlined or struck-out blank."""
    if cell is None or cell == "wide" or cell[1].hidden:
        return False
    return cell[0] != " " or cell[1].underline or cell[1].strike


def render(screen, columns, rows, cursor, title):
    width = 2 * PADDING + columns * CELL_WIDTH
    height = 2 * PADDING + rows * CELL_HEIGHT
    # Blanks are kept (xml:space): every character, blanks too, takes one of the x values.
    out = [
        '<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d" '
        'xml:space="preserve">' % (width, height, width, height),
    ]
    if title:
        out.append("<title>%s</title>" % xml_text(title))
    out.append('<rect width="%d" height="%d" rx="6" fill="%s"/>'
               % (width, height, DEFAULT_BACKGROUND))
    out.append('<g font-family="%s" font-size="%d" fill="%s">'
               % (xml_text(FONT_FAMILY), FONT_SIZE, DEFAULT_FOREGROUND))

    for row in range(rows):
        top = PADDING + row * CELL_HEIGHT
        # The row's cells as they are drawn: the cursor's cell in reverse video.
        drawn = list(screen[row])
        if cursor is not None and cursor[1] == row and 0 <= cursor[0] < columns:
            column = cursor[0]
            while column > 0 and drawn[column] == "wide":
                column -= 1
            cell = drawn[column]
            if cell is None:
                cell = (" ", Style(), 1)
            style = cell[1].copy()
            style.reverse = not style.reverse
            drawn[column] = (cell[0], style, cell[2])

        # Backgrounds that differ from the screen's, one rectangle per run of one colour.
        column = 0
        while column < columns:
            cell = drawn[column]
            if cell is None or cell == "wide":
                column += 1
                continue
            background = cell[1].colours()[1]
            start = column
            column += cell[2]
            while column < columns and drawn[column] not in (None, "wide") and \
                    drawn[column][1].colours()[1] == background:
                column += drawn[column][2]
            if background != DEFAULT_BACKGROUND:
                out.append('<rect x="%d" y="%d" width="%d" height="%d" fill="%s"/>'
                           % (PADDING + start * CELL_WIDTH, top, (column - start) * CELL_WIDTH,
                              CELL_HEIGHT, background))

        # The characters: one text element per run of cells in one style, blanks inside a
        # run kept so that the text reads as the row does, each character at its cell's x.
        for style, run in style_runs(drawn, columns):
            xs = []
            text = []
            for column, characters in run:
                for character in characters:
                    xs.append(str(PADDING + column * CELL_WIDTH))
                    text.append(character)
            attributes = ['x="%s"' % " ".join(xs), 'y="%d"' % (top + BASELINE)]
            foreground = style.colours()[0]
            if foreground != DEFAULT_FOREGROUND:
                attributes.append('fill="%s"' % foreground)
            if style.bold:
                attributes.append('font-weight="bold"')
            if style.italic:
                attributes.append('font-style="italic"')
            if style.dim:
                attributes.append('fill-opacity="0.6"')
            decorations = [name for name, on in (("underline", style.underline),
                                                 ("line-through", style.strike)) if on]
            if decorations:
                attributes.append('text-decoration="%s"' % " ".join(decorations))
            out.append('<text %s>%s</text>' % (" ".join(attributes), xml_text("".join(text))))
    out.append("</g>")
    out.append("</svg>")
    return "\n".join(out) + "\n"


def main():
    parser = argparse.ArgumentParser(description="Draws a tmux pane capture as an SVG picture.")
    parser.add_argument("--columns", type=int, default=80)
    parser.add_argument("--rows", type=int, default=25)
    parser.add_argument("--cursor", help="COLUMN,ROW of the cursor, from 0; none: not drawn")
    parser.add_argument("--title", help="a title for the picture (shown as its tooltip)")
    arguments = parser.parse_args()
    cursor = None
    if arguments.cursor:
        column, row = arguments.cursor.split(",")
        cursor = (int(column), int(row))
    # The pane's text is UTF-8; a byte that is not shows as U+FFFD.
    capture = sys.stdin.buffer.read().decode("utf-8", errors="replace")
    screen = read_screen(capture, arguments.columns, arguments.rows)
    svg = render(screen, arguments.columns, arguments.rows, cursor, arguments.title)
    sys.stdout.buffer.write(svg.encode("utf-8"))


if __name__ == "__main__":
    main()
