#!/usr/bin/python3
"""Changes the private GNOME Keyring of with-keyring.sh the way a person's
desktop would, without the prompts a test cannot answer:

  keyring-control.py lock            locks the default keyring
  keyring-control.py unlock          unlocks it with the throwaway password
  keyring-control.py make-default    makes a keyring and names it the default

Runs on the session bus of the test (DBUS_SESSION_BUS_ADDRESS)."""
import sys

import dbus

KEYRING_PASSWORD = b"throwaway-keyring-password"
SERVICE = "org.freedesktop.secrets"
INTERNAL = "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"


def main(command):
    bus = dbus.SessionBus()
    root = bus.get_object(SERVICE, "/org/freedesktop/secrets")
    service = dbus.Interface(root, "org.freedesktop.Secret.Service")
    internal = dbus.Interface(root, INTERNAL)
    # A plain session: the password goes over the private bus unencrypted.
    _, session = service.OpenSession("plain", dbus.String("", variant_level=1))
    secret = (session, dbus.ByteArray(b""), dbus.ByteArray(KEYRING_PASSWORD), "text/plain")
    default = service.ReadAlias("default")
    if command == "lock":
        service.Lock([default])
    elif command == "unlock":
        internal.UnlockWithMasterPassword(default, secret)
    elif command == "make-default":
        label = {"org.freedesktop.Secret.Collection.Label": dbus.String("Login", variant_level=1)}
        service.SetAlias("default", internal.CreateWithMasterPassword(label, secret))
    else:
        sys.exit("unknown command " + command)


if __name__ == "__main__":
    main(sys.argv[1])
