#!/usr/bin/python3
# A stand-in for the login manager (org.freedesktop.login1) on a private
# message bus, for the end-to-end tests: it records every request that would
# end the session or the machine into a file (one line each) instead of
# carrying it out, grants inhibitor locks, and knows one active graphical
# session of the user who runs it.
#
#   fake_logind.py <bus address> <record file> [nosession]
# Prints "ready" once its name is owned. With "nosession" it knows no session
# at all (a program started by a timer while nobody is logged on).

import os
import pwd
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

MANAGER = 'org.freedesktop.login1.Manager'
# What a test asks of the stand-in itself.
TEST_CONTROL = 'org.kelbrin.Test'
PROPERTIES = 'org.freedesktop.DBus.Properties'
SESSION_PATH = '/org/freedesktop/login1/session/_31'
RECORD = sys.argv[2]
NO_SESSION = sys.argv[3:] == ['nosession']
LOCKS = []


def note(line):
    with open(RECORD, 'a') as f:
        f.write(line + '\n')


class Session(dbus.service.Object):
    @dbus.service.method(PROPERTIES, in_signature='s', out_signature='a{sv}')
    def GetAll(self, interface):
        return {'Type': 'x11', 'Class': 'user', 'Remote': False, 'Active': True,
                'State': 'active', 'Timestamp': dbus.UInt64(0)}


class Manager(dbus.service.Object):
    @dbus.service.method(MANAGER, in_signature='b')
    def PowerOff(self, interactive):
        note('PowerOff')

    @dbus.service.method(MANAGER, in_signature='b')
    def Reboot(self, interactive):
        note('Reboot')

    @dbus.service.method(MANAGER, in_signature='b')
    def Suspend(self, interactive):
        note('Suspend')

    @dbus.service.method(MANAGER, in_signature='b')
    def Hibernate(self, interactive):
        note('Hibernate')

    @dbus.service.method(MANAGER, out_signature='s')
    def CanSuspend(self):
        return 'yes'

    @dbus.service.method(MANAGER, out_signature='s')
    def CanHibernate(self):
        return 'yes'

    @dbus.service.method(MANAGER, out_signature='s')
    def CanHybridSleep(self):
        return 'yes'

    @dbus.service.method(MANAGER, in_signature='b')
    def HybridSleep(self, interactive):
        note('HybridSleep')

    @dbus.service.method(MANAGER, in_signature='s')
    def LockSession(self, session):
        note('LockSession ' + session)

    @dbus.service.method(MANAGER, in_signature='s')
    def TerminateSession(self, session):
        note('TerminateSession ' + session)

    @dbus.service.method(MANAGER, out_signature='a(susso)')
    def ListSessions(self):
        if NO_SESSION:
            return dbus.Array([], signature='(susso)')
        uid = os.geteuid()
        return [('1', dbus.UInt32(uid), pwd.getpwuid(uid).pw_name, 'seat0',
                 dbus.ObjectPath(SESSION_PATH))]

    @dbus.service.method(MANAGER, out_signature='a(ssssuu)')
    def ListInhibitors(self):
        return dbus.Array([], signature='(ssssuu)')

    @dbus.service.signal(MANAGER, signature='b')
    def PrepareForShutdown(self, start):
        pass

    # The machine is about to shut down (start true) or the shut-down was
    # cancelled: the signal the login manager sends then.
    @dbus.service.method(TEST_CONTROL, in_signature='b')
    def EmitPrepareForShutdown(self, start):
        self.PrepareForShutdown(start)

    @dbus.service.signal(MANAGER, signature='b')
    def PrepareForSleep(self, start):
        pass

    # The machine is about to suspend (start true) or has woken up again.
    @dbus.service.method(TEST_CONTROL, in_signature='b')
    def EmitPrepareForSleep(self, start):
        self.PrepareForSleep(start)

    @dbus.service.method(MANAGER, in_signature='ssss', out_signature='h')
    def Inhibit(self, what, who, why, mode):
        read_end, write_end = os.pipe()
        LOCKS.append(read_end)
        lock = dbus.types.UnixFd(write_end)
        os.close(write_end)
        return lock


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.bus.BusConnection(sys.argv[1])
    name = dbus.service.BusName('org.freedesktop.login1', bus)
    Manager(bus, '/org/freedesktop/login1')
    Session(bus, SESSION_PATH)
    print('ready', flush=True)
    GLib.MainLoop().run()
    del name


if __name__ == '__main__':
    main()
