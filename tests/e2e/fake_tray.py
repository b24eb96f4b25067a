#!/usr/bin/python3
# A stand-in for a desktop's tray of status notifier items on a private
# session bus, for the end-to-end tests: it owns the watcher's name, says
# that a tray (host) is there, and tells on standard error, one line each,
# what the items of the programs do:
#   ready               its name is owned
#   registered <name>   an item came (a program shows its tray icon)
#   tip <name> <text>   the item's tip changed (line breaks shown as " | ")
#   unregistered <name> the item went (hidden, or its program ended)
#   notify <title> | <text>   a balloon (a desktop notification) was shown
#
#   fake_tray.py <bus address>

import sys

from gi.repository import Gio, GLib

WATCHER = 'org.kde.StatusNotifierWatcher'
ITEM = 'org.kde.StatusNotifierItem'
ITEM_PATH = '/StatusNotifierItem'
XML = '''<node><interface name="org.kde.StatusNotifierWatcher">
<method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
<method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
<property name="RegisteredStatusNotifierItems" type="as" access="read"/>
<property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
<property name="ProtocolVersion" type="i" access="read"/>
<signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
<signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
<signal name="StatusNotifierHostRegistered"/>
</interface></node>'''

ITEMS = []
TIPS = {}
WATCHES = []


def say(line):
    print(line, file=sys.stderr, flush=True)


def fetch_tip(conn, name):
    def done(source, result):
        try:
            value = source.call_finish(result).unpack()[0]
        except GLib.Error:
            return
        text = value[2].replace('\r\n', ' | ').replace('\n', ' | ')
        if TIPS.get(name) != text:
            TIPS[name] = text
            say('tip %s %s' % (name, text))
    conn.call(name, ITEM_PATH, 'org.freedesktop.DBus.Properties', 'Get',
              GLib.Variant('(ss)', (ITEM, 'ToolTip')), GLib.VariantType('(v)'),
              Gio.DBusCallFlags.NONE, -1, None, done)


def gone(conn, name):
    if name in ITEMS:
        ITEMS.remove(name)
        say('unregistered ' + name)
        conn.emit_signal(None, '/StatusNotifierWatcher', WATCHER,
                         'StatusNotifierItemUnregistered', GLib.Variant('(s)', (name,)))


def on_call(conn, sender, path, interface, method, params, invocation):
    if method != 'RegisterStatusNotifierItem':
        invocation.return_value(None)
        return
    service = params.unpack()[0]
    name = sender if service.startswith('/') else service
    invocation.return_value(None)
    if name in ITEMS:
        return
    ITEMS.append(name)
    say('registered ' + name)
    conn.emit_signal(None, '/StatusNotifierWatcher', WATCHER, 'StatusNotifierItemRegistered',
                     GLib.Variant('(s)', (name,)))
    WATCHES.append(Gio.bus_watch_name_on_connection(
        conn, name, Gio.BusNameWatcherFlags.NONE, None, lambda c, n: gone(c, n)))
    fetch_tip(conn, name)


NOTIFY_XML = '''<node><interface name="org.freedesktop.Notifications">
<method name="Notify"><arg type="s" direction="in"/><arg type="u" direction="in"/>
<arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="s" direction="in"/>
<arg type="as" direction="in"/><arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
<arg type="u" direction="out"/></method>
<method name="GetCapabilities"><arg type="as" direction="out"/></method>
<method name="GetServerInformation"><arg type="s" direction="out"/><arg type="s" direction="out"/>
<arg type="s" direction="out"/><arg type="s" direction="out"/></method>
<method name="CloseNotification"><arg type="u" direction="in"/></method>
</interface></node>'''
NOTES = [0]


def on_notify(conn, sender, path, interface, method, params, invocation):
    if method == 'Notify':
        args = params.unpack()
        text = (args[3] + ' | ' + args[4]).replace('\r\n', ' ').replace('\n', ' ')
        say('notify ' + text)
        NOTES[0] += 1
        invocation.return_value(GLib.Variant('(u)', (NOTES[0],)))
    elif method == 'GetCapabilities':
        invocation.return_value(GLib.Variant('(as)', (['body'],)))
    elif method == 'GetServerInformation':
        invocation.return_value(GLib.Variant('(ssss)', ('fake', 'kelbrin', '1', '1.2')))
    else:
        invocation.return_value(None)


def on_get(conn, sender, path, interface, prop):
    if prop == 'RegisteredStatusNotifierItems':
        return GLib.Variant('as', ITEMS)
    if prop == 'IsStatusNotifierHostRegistered':
        return GLib.Variant('b', True)
    return GLib.Variant('i', 0)


def on_new_tip(conn, sender, path, interface, signal, params):
    for name in ITEMS:
        fetch_tip(conn, name)


def main():
    conn = Gio.DBusConnection.new_for_address_sync(
        sys.argv[1],
        Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
        Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
    node = Gio.DBusNodeInfo.new_for_xml(XML)
    conn.register_object('/StatusNotifierWatcher', node.interfaces[0], on_call, on_get, None)
    conn.signal_subscribe(None, ITEM, 'NewToolTip', None, None, Gio.DBusSignalFlags.NONE,
                          on_new_tip)
    notify = Gio.DBusNodeInfo.new_for_xml(NOTIFY_XML)
    conn.register_object('/org/freedesktop/Notifications', notify.interfaces[0], on_notify,
                         None, None)
    Gio.bus_own_name_on_connection(conn, 'org.freedesktop.Notifications',
                                   Gio.BusNameOwnerFlags.NONE, None, None)
    Gio.bus_own_name_on_connection(conn, WATCHER, Gio.BusNameOwnerFlags.NONE,
                                   lambda c, n: say('ready'), None)
    GLib.MainLoop().run()


main()
