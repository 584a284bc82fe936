#!/usr/bin/perl
# The rig printer's listener: each connection CUPS opens is one job, written to its own file in the
# capture folder. The name is given at accept, in the order CUPS sent the jobs, and the hidden file
# exists before the next connection is taken, so a reader can wait for an earlier job still being
# written.
use strict;
use warnings;
use IO::Socket::INET;
use POSIX ();

my ($port, $dir) = @ARGV;
die "usage: capture-jobs.pl PORT FOLDER\n" unless defined $dir;
my $server = IO::Socket::INET->new(LocalAddr => '127.0.0.1', LocalPort => $port, Listen => 64,
                                   ReuseAddr => 1, Proto => 'tcp') or die "capture: port $port: $!\n";
$SIG{CHLD} = 'IGNORE';
my $run = sprintf('%d%09d', time, $$ % 1000000000);
my $count = 0;
while (1) {
    my $peer = $server->accept or next;
    my $name = sprintf('job-%s-%09d', $run, ++$count);
    open(my $out, '>', "$dir/.$name") or die "capture: $dir/.$name: $!\n";
    my $pid = fork;
    if (!defined $pid) { warn "capture: fork: $!\n"; close $peer; close $out; next; }
    if ($pid == 0) {
        close $server;
        binmode $peer; binmode $out;
        my $buf;
        while (my $n = sysread($peer, $buf, 65536)) { print $out $buf; }
        close $out;
        rename("$dir/.$name", "$dir/$name") or warn "capture: rename $name: $!\n";
        POSIX::_exit(0);
    }
    close $peer;
    close $out;
}
