"""Puts contacts into the local "Personal" address book of the Evolution Data
Server on the session bus (eds_session.sh starts one), through libebook's
GObject introspection, as GNOME Contacts does.

  eds_contacts.py many COUNT [PREFIX]   COUNT contacts "PREFIX Person N Müller"
                                        with a work number "+49 30 N" (7 digits)
                                        and a mobile "0170 N", in batches
  eds_contacts.py one NAME NUMBER TYPE  one contact (TYPE: WORK, CELL, HOME, ...)
  eds_contacts.py count                 prints how many contacts the book holds
"""
import sys

import gi

gi.require_version("EBook", "1.2")
gi.require_version("EBookContacts", "1.2")
gi.require_version("EDataServer", "1.2")
from gi.repository import EBook, EBookContacts, EDataServer  # noqa: E402

BATCH = 500


def card(name, family, numbers):
    lines = ["BEGIN:VCARD", "VERSION:3.0", "FN:" + name, "N:%s;%s;;;" % (family, name)]
    for number, kind in numbers:
        lines.append("TEL;TYPE=%s:%s" % (kind, number))
    lines.append("END:VCARD")
    return EBookContacts.Contact.new_from_vcard("\r\n".join(lines))


def personal_book(registry):
    # -1: do not wait for the book to go online (a local one is).
    return EBook.BookClient.connect_sync(registry.ref_builtin_address_book(), 0xFFFFFFFF, None)


def add(client, contacts):
    for start in range(0, len(contacts), BATCH):
        ok, _ = client.add_contacts_sync(
            contacts[start:start + BATCH], EBookContacts.BookOperationFlags.NONE, None)
        if not ok:
            raise SystemExit("contacts not added")


def main(argv):
    registry = EDataServer.SourceRegistry.new_sync(None)
    command = argv[1]
    if command == "many":
        count = int(argv[2])
        prefix = argv[3] + " " if len(argv) > 3 else ""
        add(personal_book(registry), [
            card("%sPerson %d Müller" % (prefix, i), "Müller",
                 [("+49 30 %07d" % i, "WORK,VOICE"), ("0170 %07d" % i, "CELL")])
            for i in range(count)])
    elif command == "one":
        add(personal_book(registry), [card(argv[2], argv[2].split()[-1], [(argv[3], argv[4])])])
    elif command == "count":
        ok, uids = personal_book(registry).get_contacts_uids_sync("", None)
        print(len(uids))
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
